'use strict';
// The page in German, Japanese and Arabic, chosen by the browser's locale:
// each state in its own texts, lang and dir set, network text kept in its own
// direction, axe-core clean, and the layout whole at a small phone, a phone
// and a wide screen (screenshots under build/screenshots/).

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { SOURCE_DIR } = require('./lib/browser');
const { siteSuite } = require('./lib/suite');
const { streamLines, heldStream } = require('./fixtures/site-server');
const { browserSkipReason, record, progress, found, done, failed, snapshot, assertAccessible } = require('./fixtures/page-tools');
const TEXTS = require('../../site/finder.js').pageTexts();
const SCREENSHOT_DIR = path.join(process.env.LF_BUILD_DIR || path.join(SOURCE_DIR, 'build'), 'screenshots');
const REMOTE_HOST = 'find.example.test';
const FSI = '\u2068';
const PDI = '\u2069';

const LOCALES = [
  { language: 'de', locale: 'de-DE', dir: 'ltr' },
  { language: 'ja', locale: 'ja-JP', dir: 'ltr' },
  { language: 'ar', locale: 'ar-EG', dir: 'rtl' },
];
const VIEWPORTS = [[320, 568], [390, 844], [1920, 1080]];

const ready = record(20);
const setup = record(21, { status: 'needs_setup', preferred_scheme: 'http', http_port: 8080 });
const repair = record(22, { status: 'needs_console_repair' });

// The digits each language's numbers take in the browser. Node.js may carry other
// locale data (Debian 12's Node.js 18 writes Arabic with Arabic-Indic digits, Chromium
// with Latin ones), so the expected texts use the browser's numbering system.
const numbering = {};

/** A text of `language` with its placeholders filled, numbers in that language's digits. */
function expected(language, key, values = {}, count) {
  let template = TEXTS[language][key];
  if (typeof template === 'object') template = template[new Intl.PluralRules(language).select(count)] || template.other;
  const numbers = new Intl.NumberFormat(language, { numberingSystem: numbering[language] });
  return template.replace(/\{(\w+)\}/g, (whole, name) => {
    const value = values[name];
    if (typeof value === 'number') return numbers.format(value);
    return name === 'name' || name === 'address' ? FSI + value + PDI : value;
  });
}

describe('the page in the browser\'s language', { skip: browserSkipReason() }, () => {
  const { server, open, closeAll } = siteSuite({ remoteHost: REMOTE_HOST });

  const settled = (page) =>
    page.waitForFunction(() => document.getElementById('results-region').getAttribute('aria-busy') === 'false' &&
      !document.getElementById('find-button').disabled);

  // Each state: how the server answers, where the page opens, when it is there, and what it then says.
  const STATES = [
    {
      state: 'found',
      serve: () => server.answer('scan', streamLines([progress(0, 254), found(ready, 1), found(setup, 2), found(repair, 3), done(254)])),
      url: () => server.lanURL,
      reach: settled,
      says: (language, view) => {
        assert.equal(view.count, expected(language, 'found', { count: 3 }, 3));
        assert.equal(view.label, TEXTS[language].findAgain);
        assert.equal(view.announcement, expected(language, 'announceComplete', { found: view.count }));
        assert.deepEqual(view.cardTexts, {
          open: [TEXTS[language].open, TEXTS[language].setUp],
          openLabels: [
            expected(language, 'openLabel', { name: 'Pylo 20', address: '192.168.1.20' }),
            expected(language, 'setUpLabel', { name: 'Pylo 21', address: '192.168.1.21' }),
          ],
          statuses: [TEXTS[language].statusNeedsSetup, TEXTS[language].statusNeedsRepair],
          copy: Array(3).fill(TEXTS[language].copyIP),
          copyLabels: ['20', '21', '22'].map((n) => expected(language, 'copyLabel', { address: `192.168.1.${n}` })),
        });
      },
    },
    {
      state: 'none',
      serve: () => server.answer('scan', streamLines([progress(0, 254), done(254)])),
      url: () => server.lanURL,
      reach: settled,
      says: (language, view) => {
        assert.deepEqual([view.title, view.description, view.label],
          [TEXTS[language].noneFoundTitle, TEXTS[language].noneFoundText, TEXTS[language].tryAgain]);
        assert.equal(view.announcement,
          expected(language, 'announceState', { title: view.title, description: view.description }));
      },
    },
    {
      // A wordless error event: the page's own fallback, in the page's language.
      state: 'error',
      serve: () => server.answer('scan', streamLines([progress(0, 254), failed('')])),
      url: () => server.lanURL,
      reach: settled,
      says: (language, view) => {
        assert.deepEqual([view.title, view.description, view.look, view.label],
          [TEXTS[language].scanFailedTitle, TEXTS[language].scanFailedText, 'is-error', TEXTS[language].tryAgain]);
      },
    },
    {
      state: 'progress',
      serve: () => {
        const stream = heldStream();
        server.answer('scan', stream.handler);
        return stream.ready.then((scan) => scan.write(progress(0, 4064) + found(ready, 1, 4064) + progress(1234, 4064)));
      },
      url: () => server.lanURL,
      reach: (page) => page.waitForSelector('.device-card'),
      says: (language, view) => {
        assert.equal(view.description,
          expected(language, 'progress', { checked: 1234, total: 4064, wait: TEXTS[language].scanWait }, 4064));
        assert.deepEqual([view.title, view.look, view.label],
          [TEXTS[language].searchingTitle, 'is-loading', TEXTS[language].looking]);
        assert.equal(view.count, expected(language, 'found', { count: 1 }, 1));
      },
    },
    {
      state: 'remote',
      serve: () => {},
      url: () => `http://${REMOTE_HOST}:${server.port}/`,
      reach: (page) => page.waitForSelector('#lan-downloads:not([hidden])'),
      says: (language, view) => {
        assert.deepEqual([view.title, view.description], [TEXTS[language].downloadTitle, TEXTS[language].downloadText]);
        assert.deepEqual(view.downloads, [TEXTS[language].downloadWindows, TEXTS[language].downloadLinux]);
      },
    },
  ];

  /** Opens the page in `locale` at the state's step; the served answer is written once the page asks. */
  async function reachState({ serve, url, reach }, locale, viewport = { width: 1280, height: 800 }) {
    const { page } = await open({ locale, viewport });
    const serving = serve();
    await page.goto(url());
    await serving;
    await reach(page);
    await page.evaluate(() => document.fonts.ready);
    return page;
  }

  function view(page) {
    return Promise.all([snapshot(page), page.evaluate(() => {
      const all = (selector, read) => [...document.querySelectorAll(selector)].map(read);
      return {
        lang: document.documentElement.lang,
        dir: document.documentElement.dir || 'ltr',
        documentTitle: document.title,
        heading: document.getElementById('page-title').textContent,
        productInSpan: document.querySelector('#page-title span').textContent,
        resultsHeading: document.getElementById('results-heading').textContent,
        cardTexts: {
          open: all('.button-open', (a) => a.textContent),
          openLabels: all('.button-open', (a) => a.getAttribute('aria-label')),
          statuses: all('.device-status', (p) => p.textContent),
          copy: all('.copy-button span', (s) => s.textContent),
          copyLabels: all('.copy-button', (b) => b.getAttribute('aria-label')),
        },
        downloads: all('.lan-download', (a) => a.textContent),
        noscript: document.querySelector('noscript').textContent,
      };
    })]).then(([shown, more]) => ({ ...shown, ...more }));
  }

  for (const { language, locale, dir } of LOCALES) {
    it(`${locale}: every state in its own texts, with lang and dir, and axe-core clean`, async () => {
      const table = TEXTS[language];
      for (const state of STATES) {
        const page = await reachState(state, locale);
        numbering[language] ??= await page.evaluate((l) => new Intl.NumberFormat(l).resolvedOptions().numberingSystem, language);
        const seen = await view(page);
        const where = `${locale} ${state.state}`;
        assert.deepEqual([seen.lang, seen.dir], [language, dir], where);
        assert.equal(seen.documentTitle, table.documentTitle, where);
        assert.equal(seen.heading, table.pageTitle.replace('{product}', table.pageTitleProduct), where);
        assert.equal(seen.productInSpan, table.pageTitleProduct, where);
        assert.equal(seen.resultsHeading, table.resultsHeading, where);
        // The one text that shows only where the script never runs.
        assert.equal(seen.noscript, '<p class="noscript-note">Turn on JavaScript to find your Tarvik Pylo.</p>', where);
        state.says(language, seen);
        await assertAccessible(page, where);
      }
    });
  }

  it('English readers, and readers of a language the page lacks, get today\'s page', async () => {
    // Persian writes its own digits; the English count line keeps plain ones.
    for (const locale of ['en-US', 'sv-SE', 'fa-IR']) {
      const page = await reachState(STATES[0], locale);
      const seen = await view(page);
      assert.deepEqual([seen.lang, seen.dir, seen.documentTitle, seen.heading, seen.count, seen.label, seen.announcement],
        ['en-AU', 'ltr', 'Find your Tarvik Pylo', 'Find your Tarvik Pylo.', '3 Pylos found', 'Find again',
          'Search complete. 3 Pylos found'], locale);
    }
  });

  it('a hostile device name keeps its own direction and cannot reorder the Arabic page', async () => {
    const hostile = record(30, { name: '\u202EKitchen (2)\u202C' });
    const state = {
      serve: () => server.answer('scan', streamLines([progress(0, 254), found(hostile), done(254)])),
      url: () => server.lanURL,
      reach: settled,
    };
    const page = await reachState(state, 'ar-EG');
    const seen = await page.evaluate(() => {
      const card = document.querySelector('.device-card');
      const name = card.querySelector('.device-name');
      const link = name.querySelector('a');
      // Where the two ends of the name are drawn: "Kitchen" must stay left of "(2)".
      const box = (from, to) => {
        const range = document.createRange();
        range.setStart(link.firstChild, from);
        range.setEnd(link.firstChild, to);
        return range.getBoundingClientRect();
      };
      const text = link.textContent;
      const word = box(0, 'Kitchen'.length);
      const number = box(text.indexOf('2'), text.indexOf('2') + 1);
      const heading = name.getBoundingClientRect();
      const open = card.querySelector('.button-open').getBoundingClientRect();
      const status = card.closest('#results-region').querySelector('#state-description');
      return {
        text,
        nameDirection: getComputedStyle(name).direction,
        cardDirection: getComputedStyle(card).direction,
        wordBeforeNumber: word.right <= number.left,
        openAtInlineEnd: open.right <= heading.left,
        address: getComputedStyle(card.querySelector('.device-address')).direction,
        label: card.querySelector('.button-open').getAttribute('aria-label'),
        statusDirection: getComputedStyle(status).direction,
      };
    });
    assert.deepEqual(seen, {
      text: 'Kitchen (2)',
      nameDirection: 'ltr',
      cardDirection: 'rtl',
      wordBeforeNumber: true,
      openAtInlineEnd: true,
      address: 'ltr',
      label: expected('ar', 'openLabel', { name: 'Kitchen (2)', address: '192.168.1.30' }),
      statusDirection: 'rtl',
    });
  });

  it('Latin runs inside Arabic sentences keep their own order', async () => {
    const page = await reachState(STATES.find((s) => s.state === 'remote'), 'ar-EG');
    const drawn = await page.evaluate(() => {
      const node = document.getElementById('state-description').firstChild;
      const left = (at) => {
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + 1);
        return range.getBoundingClientRect().left;
      };
      // Each network size reads "/24", slash first, from left to right.
      return ['/24', '/16'].map((run) => {
        const at = node.data.indexOf(run);
        return at >= 0 && left(at) < left(at + 1) && left(at + 1) < left(at + 2);
      });
    });
    assert.deepEqual(drawn, [true, true]);
  });

  it('every state fits a small phone, a phone and a wide screen, mirrored in Arabic (screenshots)', async () => {
    fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
    for (const { language, locale } of LOCALES) {
      for (const [width, height] of VIEWPORTS) {
        for (const state of STATES) {
          const where = `${locale} ${state.state} ${width}x${height}`;
          const page = await reachState(state, locale, { width, height });
          const file = path.join(SCREENSHOT_DIR, `language-${language}-${state.state}-${width}x${height}.png`);
          await page.screenshot({ path: file });
          const fit = await page.evaluate(measureFit);
          assert.deepEqual(fit.problems, [], where);
          if (width < height) assert.ok(fit.pictureBottom <= fit.titleTop, `${where}: the picture ends below the title`);
          if (language === 'ar') {
            // Mirrored: the wordmark and the text column hold the right side.
            assert.ok(fit.brandRight > width / 2 && fit.columnRight >= fit.columnLeft, where);
            if (width > height) assert.ok(fit.columnLeft > width / 2, `${where}: the column sits on the right`);
          } else {
            assert.ok(fit.brandLeft < width / 2, where);
          }
          await closeAll();
        }
      }
    }
  });
});

/** In the page: whatever overflows, is cut or is too small to press, and where the main pieces sit. */
function measureFit() {
  const problems = [];
  const name = (el) => el.id ? `#${el.id}` : `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`;
  const shown = (el) => el.getClientRects().length > 0 && !el.closest('.screen-reader-only, svg, noscript');
  const root = document.documentElement;
  if (root.scrollWidth > root.clientWidth) problems.push(`the page scrolls sideways (${root.scrollWidth}px)`);
  const column = document.querySelector('.finder-content').getBoundingClientRect();
  for (const el of document.querySelectorAll('.finder-content *')) {
    if (!shown(el) || el.matches('svg, progress')) continue;
    const box = el.getBoundingClientRect();
    if (box.left < column.left - 1 || box.right > column.right + 1) problems.push(`${name(el)} leaves the column`);
    const style = getComputedStyle(el);
    if (el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1 && style.overflowX !== 'auto') {
      problems.push(`${name(el)} is cut or overflows: ${el.scrollWidth} > ${el.clientWidth}`);
    }
    // Tight title lines let glyphs pass their line box; that is cut only where the box clips.
    if (el.clientHeight > 0 && el.scrollHeight > el.clientHeight + 1 && ['hidden', 'clip'].includes(style.overflowY)) {
      problems.push(`${name(el)} is cut below: ${el.scrollHeight} > ${el.clientHeight}`);
    }
  }
  for (const el of document.querySelectorAll('button, .button-open, .lan-download')) {
    if (!shown(el)) continue;
    const box = el.getBoundingClientRect();
    if (box.width < 24 || box.height < 24) problems.push(`${name(el)} is ${box.width}x${box.height}`);
  }
  // Japanese and Chinese lines may break between any two of their characters, never inside a Latin word.
  const walker = document.createTreeWalker(document.querySelector('.finder-content'), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!shown(node.parentElement)) continue;
    for (const word of node.data.matchAll(/[A-Za-z0-9]+/g)) {
      const range = document.createRange();
      range.setStart(node, word.index);
      range.setEnd(node, word.index + word[0].length);
      if (range.getClientRects().length > 1) problems.push(`"${word[0]}" breaks across lines in ${name(node.parentElement)}`);
    }
  }
  const brand = document.querySelector('.brand-mark').getBoundingClientRect();
  return {
    problems,
    pictureBottom: document.querySelector('.scene-image').getBoundingClientRect().bottom,
    titleTop: document.getElementById('page-title').getBoundingClientRect().top,
    brandLeft: brand.left,
    brandRight: brand.right,
    columnLeft: column.left,
    columnRight: column.right,
  };
}
