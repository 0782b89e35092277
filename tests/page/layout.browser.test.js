'use strict';
// The page's look, read through computed styles and element boxes in
// headless chromium, loaded from the finder itself (see lib/browser.js).

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SOURCE_DIR, skipReason, startFinder, launchBrowser, fakeScan } = require('./lib/browser');

const SCREENSHOT_DIR = path.join(process.env.LF_BUILD_DIR || path.join(SOURCE_DIR, 'build'), 'screenshots');
const CSP =
  "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; " +
  "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

let reason = null;
let finder = null;
let browser = null;

before(async () => {
  reason = await skipReason();
  if (reason) return;
  finder = await startFinder();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await finder?.stop();
});

/** A fresh page at the given viewport, loaded and settled; closed by the caller's context. */
async function open({ width = 1280, height = 800, devices, held, url = finder.url, ...options } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, ...options });
  if (devices) await fakeScan(context, devices);
  const page = await context.newPage();
  if (held) await page.addInitScript(holdScan);
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`failed: ${request.url()}`));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__violations = window.__violations || [];
      window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  const response = await page.goto(url, { waitUntil: 'load' });
  await page.evaluate(() => document.fonts.ready);
  return { context, page, response, problems };
}

function skipIfNeeded(t) {
  if (reason) t.skip(reason);
  return Boolean(reason);
}

/** Shows an element hidden by the markup, as the script would. */
function reveal(page, selectors) {
  return page.evaluate((list) => {
    for (const selector of list) document.querySelector(selector).hidden = false;
  }, selectors);
}

/**
 * An init script: the page's scan request gets a stream that the test writes
 * through window.__scan (write, end, cut), so a running scan can be held in
 * any state. Other requests go out as usual.
 */
function holdScan() {
  const realFetch = window.fetch;
  const encoder = new TextEncoder();
  let stream = null;
  window.__scan = {
    asked: () => stream !== null,
    write: (text) => stream.enqueue(encoder.encode(text)),
    end: () => stream.close(),
    cut: () => stream.error(new TypeError('connection lost')),
  };
  window.fetch = (input, init) => {
    if (!/\/api\/find(-full)?$/.test(new URL(String(input), location.href).pathname)) return realFetch(input, init);
    const body = new ReadableStream({ start: (controller) => (stream = controller) });
    return Promise.resolve(new Response(body, { headers: { 'Content-Type': 'application/x-ndjson; charset=utf-8' } }));
  };
}

/** Writes scan lines into a held scan and waits until the page has drawn them. */
async function writeScan(page, lines) {
  await page.waitForFunction(() => window.__scan.asked());
  await page.evaluate((text) => window.__scan.write(text), lines.map((line) => JSON.stringify(line) + '\n').join(''));
  await page.waitForTimeout(100);
}

/** Raw device records as the scan stream carries them. */
const device = (id, name, address, extra = {}) => ({
  id,
  name,
  hostname: '',
  addresses: [address],
  http_port: 80,
  https_port: 443,
  preferred_scheme: 'https',
  ...extra,
});
const DEVICES = [
  device('pylo-living', 'Living room Pylo', '192.168.1.20'),
  device('pylo-studio', 'Studio', '192.168.1.34', { status: 'needs_setup' }),
  device('pylo-garage', 'Garage', '192.168.1.51', { status: 'needs_console_repair' }),
];

describe('page layout', () => {
  test('loads with no console error, failed request or policy violation', async (t) => {
    if (skipIfNeeded(t)) return;
    const { context, page, response, problems } = await open({ width: 1920, height: 1080 });
    try {
      assert.equal(response.headers()['content-security-policy'], CSP);
      await page.waitForTimeout(300);
      assert.deepEqual(problems, []);
      assert.deepEqual(await page.evaluate(() => window.__violations || []), []);
      const loaded = await page.evaluate(() => ({
        fonts: [...document.fonts].map((face) => [face.family, face.weight, face.display, face.status]),
        images: [...document.images].map((image) => [image.className, image.complete, image.naturalWidth]),
        lang: document.documentElement.lang,
      }));
      assert.deepEqual(loaded, {
        // The one variable face, every weight from it, text shown before it arrives.
        fonts: [['Outfit', '100 900', 'swap', 'loaded']],
        images: [
          ['scene-image', true, 1672],
          ['brand-mark', true, 2118],
        ],
        lang: 'en-AU',
      });
    } finally {
      await context.close();
    }
  });

  test('the hidden attribute wins over the display of every class', async (t) => {
    if (skipIfNeeded(t)) return;
    const { context, page } = await open();
    try {
      const shown = await page.evaluate(() => {
        const classes = new Set();
        const walk = (rules) => {
          for (const rule of rules) {
            if (rule.cssRules) walk(rule.cssRules);
            for (const match of (rule.selectorText || '').matchAll(/\.([\w-]+)/g)) classes.add(match[1]);
          }
        };
        for (const sheet of document.styleSheets) walk(sheet.cssRules);
        const visible = [];
        for (const name of classes) {
          for (const tag of ['div', 'button', 'a', 'p']) {
            const element = document.createElement(tag);
            element.className = name;
            element.hidden = true;
            document.getElementById('results-region').append(element);
            if (getComputedStyle(element).display !== 'none') visible.push(`${tag}.${name}`);
            element.remove();
          }
        }
        for (const element of document.querySelectorAll('[hidden]')) {
          if (getComputedStyle(element).display !== 'none') visible.push(`#${element.id}`);
        }
        return { visible, classes: classes.size };
      });
      assert.ok(shown.classes > 20, `only ${shown.classes} classes found in the style sheet`);
      assert.deepEqual(shown.visible, []);
    } finally {
      await context.close();
    }
  });

  // What each viewport must show; a value is a computed style, or a box edge in px.
  const viewports = [
    {
      name: '1920x1080: base layout only',
      width: 1920,
      height: 1080,
      expect: {
        focus: '70% 50%',
        stageTop: 132,
        contentTop: 21.6,
        contentWidth: 620,
        panelPadding: '24px 26px',
        page: 'rgb(3, 10, 26)',
        backdrop: 'none',
        titleWrap: 'nowrap',
        titleSize: 72,
        brandWidth: 177,
        gridMax: 390,
      },
    },
    {
      name: '2560x1080: wide aspect',
      width: 2560,
      height: 1080,
      expect: { focus: '70% 58%', stageTop: 110, contentTop: 0, contentWidth: 620, panelPadding: '24px 26px', backdrop: 'none' },
    },
    {
      name: '1024x768: middle width',
      width: 1024,
      height: 768,
      expect: {
        focus: '90% 50%',
        stageTop: 132,
        contentTop: 15.36,
        contentWidth: 460.8,
        panelPadding: '21px 23px',
        page: 'rgb(3, 10, 26)',
        backdrop: 'none',
        titleWrap: 'nowrap',
      },
    },
    {
      name: '390x844: narrow portrait',
      width: 390,
      height: 844,
      expect: {
        focus: '70% 50%',
        stageTop: 464.2,
        contentWidth: 346,
        panelPadding: '20px',
        page: 'rgb(2, 10, 30)',
        backdrop: '""',
        titleWrap: 'normal',
        titleSize: 34,
        brandWidth: 132,
        brandLeft: 23,
        imageBox: { top: 16.88, right: 401.7, height: 447.32 },
        pictureAboveText: true,
        gridMax: 253.2,
      },
    },
    {
      name: '667x375: narrow and short landscape, the latter winning',
      width: 667,
      height: 375,
      expect: {
        focus: '90% 50%',
        stageTop: 95,
        stageSide: 22,
        contentTop: 0,
        contentWidth: 313.49,
        contentLeft: 22,
        panelPadding: '18px',
        page: 'rgb(2, 10, 30)',
        backdrop: 'none',
        titleWrap: 'normal',
        titleSize: 38,
        brandWidth: 124,
        brandTop: 17,
        imageBox: { top: 0, right: 667, height: 375 },
        gridMax: 170,
      },
    },
    {
      name: '844x390: wide aspect, middle width and short landscape, not narrow',
      width: 844,
      height: 390,
      expect: {
        focus: '90% 58%',
        stageTop: 95,
        stageSide: 67.52,
        contentTop: 0,
        contentWidth: 390,
        panelPadding: '18px',
        page: 'rgb(3, 10, 26)',
        backdrop: 'none',
        titleSize: 38,
        brandWidth: 124,
        imageBox: { top: 0, right: 844, height: 390 },
        gridMax: 170,
      },
    },
  ];

  for (const viewport of viewports) {
    test(`breakpoints at ${viewport.name}`, async (t) => {
      if (skipIfNeeded(t)) return;
      const { context, page } = await open({ width: viewport.width, height: viewport.height });
      try {
        const seen = await page.evaluate(() => {
          const style = (selector, pseudo) => getComputedStyle(document.querySelector(selector), pseudo);
          const box = (selector) => document.querySelector(selector).getBoundingClientRect();
          const content = box('.finder-content');
          return {
            focus: style('.scene-image').objectPosition,
            stageTop: parseFloat(style('.finder-stage').paddingTop),
            stageSide: parseFloat(style('.finder-stage').paddingLeft),
            contentTop: parseFloat(style('.finder-content').marginTop),
            contentWidth: content.width,
            contentLeft: content.left,
            panelPadding: style('.discovery-panel').padding,
            page: style('html').backgroundColor,
            backdrop: style('.scene', '::before').content,
            titleWrap: style('#page-title').whiteSpace,
            titleSize: parseFloat(style('#page-title').fontSize),
            brandWidth: box('.brand-mark').width,
            brandLeft: box('.brand-mark').left,
            brandTop: box('.brand-mark').top,
            imageBox: (({ top, right, height }) => ({ top, right, height }))(box('.scene-image')),
            pictureAboveText: box('.scene-image').bottom <= box('#page-title').top,
            gridMax: parseFloat(style('.device-grid').maxHeight),
          };
        });
        for (const [key, want] of Object.entries(viewport.expect)) {
          const got = seen[key];
          if (typeof want === 'number') {
            assert.ok(Math.abs(got - want) < 0.1, `${key}: got ${got}, want ${want}`);
          } else if (typeof want === 'object') {
            for (const [edge, value] of Object.entries(want)) {
              assert.ok(Math.abs(got[edge] - value) < 0.5, `${key}.${edge}: got ${got[edge]}, want ${value}`);
            }
          } else {
            assert.equal(got, want, key);
          }
        }
      } finally {
        await context.close();
      }
    });
  }

  test('on portrait screens the whole picture stays above the title, with and without cards', async (t) => {
    if (skipIfNeeded(t)) return;
    const sizes = [[320, 568], [360, 640], [375, 667], [390, 844], [414, 896], [768, 1024]];
    for (const [width, height] of sizes) {
      for (const devices of [undefined, DEVICES]) {
        const { context, page } = await open({ width, height, devices, reducedMotion: 'reduce' });
        try {
          if (devices) await page.waitForSelector('.device-card');
          const seen = await page.evaluate(() => ({
            picture: document.querySelector('.scene-image').getBoundingClientRect().bottom,
            title: document.getElementById('page-title').getBoundingClientRect().top,
            scrolled: window.scrollY,
          }));
          const state = `${width}x${height} ${devices ? 'with cards' : 'without cards'}`;
          assert.equal(seen.scrolled, 0, state);
          assert.ok(seen.picture <= seen.title, `${state}: picture ends at ${seen.picture}, title starts at ${seen.title}`);
        } finally {
          await context.close();
        }
      }
    }
  });

  test('the card list keeps the same space from the state panel as the actions do', async (t) => {
    if (skipIfNeeded(t)) return;
    const twoCards = [
      { type: 'progress', checked: 0, total: 4064 },
      { type: 'device', checked: 1, total: 4064, device: DEVICES[0] },
      { type: 'device', checked: 2, total: 4064, device: DEVICES[1] },
      { type: 'progress', checked: 1234, total: 4064 },
    ];
    const gaps = (page) => page.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      const shown = (id) => !document.getElementById(id).hidden;
      const gap = (upper, lower) => Math.round((box(lower).top - box(upper).bottom) * 100) / 100;
      return {
        panelToList: shown('state-panel') ? gap('state-panel', 'device-grid') : null,
        countToList: shown('state-panel') ? null : gap('result-count', 'device-grid'),
        listToActions: shown('panel-actions') ? gap('device-grid', 'panel-actions') : null,
      };
    });
    for (const [width, height, gap] of [[1920, 1080, 20], [390, 844, 17], [320, 568, 17]]) {
      const size = `${width}x${height}`;
      const { context, page } = await open({ width, height, held: true, reducedMotion: 'reduce' });
      try {
        await writeScan(page, twoCards);
        assert.deepEqual(await gaps(page), { panelToList: gap, countToList: null, listToActions: null }, `${size} while scanning`);
        // The progress bar spans the state copy under its description, in the page's blues.
        const bar = await page.evaluate(() => {
          const el = document.getElementById('scan-progress');
          const b = el.getBoundingClientRect();
          const copy = el.parentElement.getBoundingClientRect();
          const text = document.getElementById('state-description').getBoundingClientRect();
          const style = getComputedStyle(el);
          return {
            spans: Math.abs(b.left - copy.left) < 0.5 && Math.abs(b.right - copy.right) < 0.5 && b.top >= text.bottom,
            height: b.height,
            track: style.backgroundColor,
            appearance: style.appearance,
          };
        });
        assert.deepEqual(bar, { spans: true, height: 4, track: 'rgba(108, 193, 255, 0.2)', appearance: 'none' }, size);
        await page.evaluate(() => window.__scan.cut());
        await page.waitForSelector('#state-panel.is-error');
        assert.deepEqual(await gaps(page), { panelToList: gap, countToList: null, listToActions: gap }, `${size} after a failure`);
      } finally {
        await context.close();
      }
      const done = await open({ width, height, devices: DEVICES, reducedMotion: 'reduce' });
      try {
        await done.page.waitForSelector('#state-panel[hidden]', { state: 'attached' });
        assert.deepEqual(await gaps(done.page), { panelToList: null, countToList: 15, listToActions: gap }, `${size} found`);
      } finally {
        await done.context.close();
      }
    }
  });

  test('a card list focused as a keyboard stop of its own shows the page\'s focus ring', async (t) => {
    if (skipIfNeeded(t)) return;
    const many = Array.from({ length: 12 }, (_, i) => device(`pylo-${i}`, `Pylo ${i}`, `192.168.1.${i + 10}`));
    const { context, page } = await open({ width: 1920, height: 1080, devices: many });
    try {
      await page.waitForSelector('#find-button:not([disabled])');
      const ring = (element) => {
        const style = getComputedStyle(element);
        return [element.matches(':focus-visible'), style.outlineStyle, style.outlineWidth, style.outlineColor, style.outlineOffset].join(' ');
      };
      await page.keyboard.press('Tab'); // keyboard use, so script focus counts as visible focus
      const seen = await page.evaluate(`(() => {
        const ring = ${ring};
        const grid = document.getElementById('device-grid');
        const overflows = grid.scrollHeight > grid.clientHeight;
        // As a browser that makes scrollable boxes focusable would.
        grid.tabIndex = -1;
        grid.focus();
        const list = ring(grid);
        document.getElementById('find-button').focus();
        return { overflows, list, button: ring(document.activeElement) };
      })()`);
      assert.deepEqual(seen, {
        overflows: true,
        list: 'true solid 2px rgb(180, 228, 255) 4px',
        button: 'true solid 2px rgb(180, 228, 255) 4px',
      });
    } finally {
      await context.close();
    }
  });

  test('the ring turns and the column fades in, unless reduced motion is asked for', async (t) => {
    if (skipIfNeeded(t)) return;
    const read = async (reducedMotion) => {
      const { context, page } = await open({ reducedMotion });
      try {
        return await page.evaluate(() => {
          document.getElementById('state-panel').classList.add('is-loading');
          document.getElementById('panel-actions').hidden = false;
          const ring = getComputedStyle(document.getElementById('state-icon'), '::after');
          const column = getComputedStyle(document.querySelector('.finder-content'));
          const button = getComputedStyle(document.getElementById('find-button'));
          return {
            ring: ring.animationName,
            ringSize: ring.width,
            column: column.animationName,
            opacity: column.opacity,
            button: button.transitionDuration,
          };
        });
      } finally {
        await context.close();
      }
    };
    const moving = await read('no-preference');
    delete moving.opacity; // somewhere along the fade
    assert.deepEqual(moving, { ring: 'orbit', ringSize: '46px', column: 'appear', button: '0.16s, 0.16s' });
    assert.deepEqual(await read('reduce'), {
      ring: 'none',
      ringSize: '46px',
      column: 'none',
      opacity: '1',
      button: '0s',
    });
  });

  test('a long unbroken device name stays inside its card', async (t) => {
    if (skipIfNeeded(t)) return;
    for (const [width, height] of [
      [1920, 1080],
      [390, 844],
    ]) {
      const { context, page } = await open({ width, height, devices: [device('long', 'pylo-'.padEnd(80, 'x'), '192.168.1.9')] });
      try {
        await page.waitForSelector('.device-card');
        const fit = await page.evaluate(() => {
          const card = document.querySelector('.device-card');
          const name = card.querySelector('.device-name');
          const grid = document.getElementById('device-grid');
          const c = card.getBoundingClientRect();
          const n = name.getBoundingClientRect();
          const o = card.querySelector('.button-open').getBoundingClientRect();
          return {
            inside: n.left >= c.left && n.right <= c.right && name.scrollWidth <= name.clientWidth,
            clearOfOpen: n.right <= o.left,
            noOverflow: card.scrollWidth <= card.clientWidth && grid.scrollWidth <= grid.clientWidth,
            sameWidth: Math.abs(c.width - grid.getBoundingClientRect().width) < 1,
            wrapped: n.height > 40,
          };
        });
        assert.deepEqual(fit, { inside: true, clearOfOpen: true, noOverflow: true, sameWidth: true, wrapped: true }, `${width}x${height}`);
      } finally {
        await context.close();
      }
    }
  });

  test('keyboard focus outlines every link and button', async (t) => {
    if (skipIfNeeded(t)) return;
    const { context, page } = await open({ devices: [device('kitchen', 'Kitchen Pylo', '192.168.1.7')] });
    try {
      await page.waitForSelector('#find-wide-button:not([hidden])');
      await reveal(page, ['#lan-downloads']); // shown by the script only on a page hosted elsewhere
      const seen = [];
      for (let i = 0; i < 7; i++) {
        await page.keyboard.press('Tab');
        seen.push(
          await page.evaluate(() => {
            const element = document.activeElement;
            const style = getComputedStyle(element);
            const label = element.id || element.className || element.textContent.trim();
            return `${element.tagName.toLowerCase()} ${label}: ${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor} ${style.outlineOffset}`;
          }),
        );
      }
      const outline = 'solid 2px rgb(180, 228, 255) 4px';
      assert.deepEqual(seen, [
        `a Kitchen Pylo: ${outline}`,
        `a button-open: ${outline}`,
        `button copy-button: ${outline}`,
        `button find-button: ${outline}`,
        `button find-wide-button: ${outline}`,
        `a lan-windows: ${outline}`,
        `a lan-download: ${outline}`,
      ]);
    } finally {
      await context.close();
    }
  });

  test('with scripts off only the first view and the no-script note show', async (t) => {
    if (skipIfNeeded(t)) return;
    const { context, page, problems } = await open({ javaScriptEnabled: false });
    try {
      const seen = await page.evaluate(() => {
        const shown = (selector) => {
          const element = document.querySelector(selector);
          return getComputedStyle(element).display !== 'none' && element.getBoundingClientRect().height > 0;
        };
        return {
          shown: ['.scene-image', '.brand-mark', '#page-title', '#state-panel', '.noscript-note'].filter((s) => !shown(s)),
          hidden: ['#result-count', '#discovery-note', '#device-grid', '#panel-actions', '#lan-run-note', '#scan-progress'].filter(shown),
          title: document.getElementById('state-title').textContent,
          description: document.getElementById('state-description').textContent,
          note: document.querySelector('.noscript-note').textContent,
        };
      });
      assert.deepEqual(seen, {
        shown: [],
        hidden: [],
        title: 'Finding Tarvik Pylos...',
        description: 'Run LAN Finder on this computer to scan the local network.',
        note: 'Turn on JavaScript to find your Tarvik Pylo.',
      });
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('screenshots at every viewport, scripts off and on', async (t) => {
    if (skipIfNeeded(t)) return;
    fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
    for (const { width, height } of viewports) {
      for (const scripts of ['off', 'on']) {
        const on = scripts === 'on';
        const { context, page } = await open({ width, height, javaScriptEnabled: on, devices: on ? DEVICES : undefined });
        try {
          await page.waitForTimeout(900); // past the fade-in
          const file = path.join(SCREENSHOT_DIR, `${width}x${height}-scripts-${scripts}.png`);
          await page.screenshot({ path: file });
          assert.ok(fs.statSync(file).size > 10000, file);
        } finally {
          await context.close();
        }
      }
    }
  });

  // Each state as the page reaches it: how to open the page, and what to do once open.
  const SCAN_WITH_CARDS = [
    { type: 'progress', checked: 0, total: 4064 },
    { type: 'device', checked: 1, total: 4064, device: DEVICES[0] },
    { type: 'device', checked: 2, total: 4064, device: DEVICES[1] },
    { type: 'progress', checked: 1234, total: 4064 },
  ];
  const settled = (page) => page.waitForSelector('#results-region[aria-busy="false"]', { state: 'attached' });
  const states = [
    ['loading', { held: true }, (page) => page.waitForFunction(() => window.__scan.asked())],
    ['progress', { held: true }, (page) => writeScan(page, SCAN_WITH_CARDS)],
    ['found', { devices: DEVICES }, settled],
    ['none', {}, settled],
    ['error', { held: true }, async (page) => {
      await writeScan(page, SCAN_WITH_CARDS);
      await page.evaluate(() => window.__scan.cut());
      await settled(page);
    }],
    ['error-message', { held: true }, async (page) => {
      await writeScan(page, [{ type: 'error', checked: 0, total: 0, message: 'Connect this computer to the same local IPv4 network as your Pylo, then try again.' }]);
      await settled(page);
    }],
    ['remote', { url: () => finder.url + 'index.html' }, (page) => page.waitForSelector('#lan-downloads:not([hidden])')],
    ['run-note', { url: () => finder.url + 'index.html' }, async (page) => {
      await page.waitForSelector('#lan-downloads:not([hidden])');
      // The note, not the download: the link's own action is held back.
      await page.evaluate(() => {
        document.addEventListener('click', (event) => event.preventDefault(), true);
        document.getElementById('lan-windows').click();
      });
      await page.waitForSelector('#lan-run-note:not([hidden])');
    }],
  ];

  test('screenshots of every state on a wide screen, a phone and a small phone', async (t) => {
    if (skipIfNeeded(t)) return;
    fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
    for (const [width, height] of [[1920, 1080], [390, 844], [320, 568]]) {
      for (const [state, { url, ...options }, reach] of states) {
        const { context, page, problems } = await open({ width, height, reducedMotion: 'reduce', url: url?.(), ...options });
        try {
          await reach(page);
          await page.evaluate(() => document.fonts.ready);
          const file = path.join(SCREENSHOT_DIR, `state-${state}-${width}x${height}.png`);
          await page.screenshot({ path: file });
          assert.ok(fs.statSync(file).size > 10000, file);
          // Where the page runs past the screen, its end too, as seen after scrolling down.
          if (await page.evaluate(() => document.documentElement.scrollHeight > window.innerHeight)) {
            await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
            await page.screenshot({ path: file.replace(/\.png$/, '-end.png') });
          }
          assert.deepEqual(problems, [], `${state} at ${width}x${height}`);
          assert.deepEqual(await page.evaluate(() => window.__violations || []), [], `${state} at ${width}x${height}`);
        } finally {
          await context.close();
        }
      }
    }
  });
});
