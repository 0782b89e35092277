'use strict';
// The page in the reader's language: every state of each language in its own
// texts, the program's own sentences and device name included, lang and dir
// set, axe-core clean; the whole list of preferred languages choosing the
// table and the reader's own tag the numbers; network text kept in its own
// direction; and the layout whole at a small phone, a phone and a wide screen
// in German, Japanese and Arabic (screenshots under build/screenshots/).

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { SOURCE_DIR } = require('./lib/browser');
const { readTexts, listedLanguages, languages } = require('./lib/page-script');
const { siteSuite } = require('./lib/suite');
const { streamLines, heldStream } = require('./fixtures/site-server');
const { browserSkipReason, record, progress, found, done, failed, snapshot, assertAccessible } = require('./fixtures/page-tools');
const TEXTS = readTexts();
const SCREENSHOT_DIR = path.join(process.env.LF_BUILD_DIR || path.join(SOURCE_DIR, 'build'), 'screenshots');
const REMOTE_HOST = 'find.example.test';
const FSI = '\u2068';
const PDI = '\u2069';

// Each language the page has besides English, as the README's reader of it asks for it.
const READERS = listedLanguages().filter(({ language }) => language !== 'en')
  .map(({ language, reader }) => ({ language, locale: reader, dir: languages.isRightToLeft(language) ? 'rtl' : 'ltr' }));
const LOCALES = READERS.filter(({ language }) => ['de', 'ja', 'ar'].includes(language));
const VIEWPORTS = [[320, 568], [390, 844], [1920, 1080]];
const NUMBERS = [1, 3, 5, 1234, 4064];

const ready = record(20);
const setup = record(21, { status: 'needs_setup', preferred_scheme: 'http', http_port: 8080 });
// The name the program gives a device it could not verify.
const repair = record(22, { status: 'needs_console_repair', name: TEXTS.en.program['possible-pylo'] });
const sentence = (id) => TEXTS.en.program[id];

/**
 * A text of `language` with its placeholders filled, each value isolated and
 * each number as the browser writes it for `numbers` (the reader's tag).
 */
function expected(language, key, values = {}, { count, numbers = {} } = {}) {
  const table = TEXTS[language];
  const template = count === undefined ? table[key]
    : table[`${key}_${new Intl.PluralRules(language).select(count)}`] ?? table[`${key}_other`];
  return template.replace(/\{\{(\w+)\}\}/g, (whole, name) => {
    const value = values[name];
    return FSI + (typeof value === 'number' ? numbers[value] : value) + PDI;
  });
}

/** The numbers the test uses, as this browser formats them for `locale`. */
const numbersIn = (page, locale) => page.evaluate(([tag, list]) =>
  Object.fromEntries(list.map((n) => [n, new Intl.NumberFormat(tag).format(n)])), [locale, NUMBERS]);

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
      says: (language, view, numbers) => {
        const table = TEXTS[language];
        assert.equal(view.count, expected(language, 'found', { count: 3 }, { count: 3, numbers }));
        assert.equal(view.label, table.findAgain);
        assert.equal(view.announcement, expected(language, 'announceComplete', { found: view.count }));
        assert.deepEqual(view.cards, ['Pylo 20', 'Pylo 21', table.program['possible-pylo']]);
        assert.deepEqual(view.cardTexts, {
          open: [table.open, table.setUp],
          openLabels: [
            expected(language, 'openLabel', { name: 'Pylo 20', address: '192.168.1.20' }),
            expected(language, 'setUpLabel', { name: 'Pylo 21', address: '192.168.1.21' }),
          ],
          statuses: [table.statusNeedsSetup, table.statusNeedsRepair],
          copy: Array(3).fill(table.copyIP),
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
        const table = TEXTS[language];
        assert.deepEqual([view.title, view.description, view.label], [table.noneFoundTitle, table.noneFoundText, table.tryAgain]);
        assert.equal(view.announcement, expected(language, 'announceState', { title: view.title, description: view.description }));
      },
    },
    {
      // A wordless error event: the page's own fallback, in the page's language.
      state: 'error',
      serve: () => server.answer('scan', streamLines([progress(0, 254), failed('')])),
      url: () => server.lanURL,
      reach: settled,
      says: (language, view) => {
        const table = TEXTS[language];
        assert.deepEqual([view.title, view.description, view.look, view.label],
          [table.scanFailedTitle, table.scanFailedText, 'is-error', table.tryAgain]);
      },
    },
    {
      // The program's own sentence, in the page's words: plain text like every other description.
      state: 'program error',
      serve: () => server.answer('scan', streamLines([failed(sentence('no-network'))])),
      url: () => server.lanURL,
      reach: settled,
      says: (language, view) => {
        const table = TEXTS[language];
        assert.deepEqual([view.title, view.description, view.descriptionElements, view.look],
          [table.scanFailedTitle, table.program['no-network'], 0, 'is-error']);
        assert.equal(view.announcement, expected(language, 'announceState', { title: view.title, description: view.description }));
      },
    },
    {
      // After devices: the cards stay, and the sentence is translated all the same.
      state: 'error after devices',
      serve: () => server.answer('scan', streamLines([progress(0, 254), found(ready, 1), failed(sentence('wide-unavailable'))])),
      url: () => server.lanURL,
      reach: settled,
      says: (language, view, numbers) => {
        const table = TEXTS[language];
        assert.deepEqual([view.title, view.description, view.descriptionElements, view.look, view.cards, view.label],
          [table.scanFailedTitle, table.program['wide-unavailable'], 0, 'is-error', ['Pylo 20'], table.findAgain]);
        assert.equal(view.count, expected(language, 'found', { count: 1 }, { count: 1, numbers }));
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
      says: (language, view, numbers) => {
        const table = TEXTS[language];
        assert.equal(view.description,
          expected(language, 'progress', { checked: 1234, total: 4064, wait: table.scanWait }, { count: 4064, numbers }));
        assert.deepEqual([view.title, view.look, view.label], [table.searchingTitle, 'is-loading', table.looking]);
        assert.equal(view.count, expected(language, 'found', { count: 1 }, { count: 1, numbers }));
      },
    },
    {
      state: 'remote',
      serve: () => {},
      url: () => `http://${REMOTE_HOST}:${server.port}/`,
      reach: (page) => page.waitForSelector('#lan-downloads:not([hidden])'),
      says: (language, view) => {
        const table = TEXTS[language];
        assert.deepEqual([view.title, view.description], [table.downloadTitle, table.downloadText]);
        assert.deepEqual(view.downloads, [table.downloadWindows, table.downloadLinux]);
      },
    },
  ];

  /** Opens the page in `locale` (or with a whole `languages` list) at the state's step. */
  async function reachState({ serve, url, reach }, locale, viewport = { width: 1280, height: 800 }, options = {}) {
    const { page } = await open({ locale, viewport, ...options });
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
        descriptionElements: document.getElementById('state-description').children.length,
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

  for (const { language, locale, dir } of READERS) {
    it(`${locale}: every state in its own texts, with lang and dir, and axe-core clean`, async () => {
      const table = TEXTS[language];
      for (const state of STATES) {
        const page = await reachState(state, locale);
        const seen = await view(page);
        const where = `${locale} ${state.state}`;
        assert.deepEqual([seen.lang, seen.dir], [language, dir], where);
        assert.equal(seen.documentTitle, table.documentTitle, where);
        assert.equal(seen.heading, table.pageTitle.replace('{{product}}', table.pageTitleProduct), where);
        assert.equal(seen.productInSpan, table.pageTitleProduct, where);
        assert.equal(seen.resultsHeading, table.resultsHeading, where);
        // The one text that shows only where the script never runs.
        assert.equal(seen.noscript, '<p class="noscript-note">Turn on JavaScript to find your Tarvik Pylo.</p>', where);
        state.says(language, seen, await numbersIn(page, locale));
        await assertAccessible(page, where);
        await closeAll();
      }
    });
  }

  it('English readers, and readers of a language the page lacks, get today\'s page', async () => {
    // Persian writes its own digits; the English count line keeps plain ones.
    for (const locale of ['en-US', 'sv-SE', 'fa-IR']) {
      const page = await reachState(STATES[0], locale);
      const seen = await view(page);
      assert.deepEqual([seen.lang, seen.dir, seen.documentTitle, seen.heading, seen.count, seen.label, seen.announcement, seen.cards],
        ['en-AU', 'ltr', 'Find your Tarvik Pylo', 'Find your Tarvik Pylo.', '3 Pylos found', 'Find again',
          'Search complete. 3 Pylos found', ['Pylo 20', 'Pylo 21', 'Possible Tarvik Pylo']], locale);
    }
    // The program's sentences stay as they are, plain text in the description.
    const page = await reachState(STATES.find((s) => s.state === 'program error'), 'en-US');
    const seen = await view(page);
    assert.deepEqual([seen.description, seen.descriptionElements], [sentence('no-network'), 0]);
  });

  it('a sentence the page does not know shows as it came, in English, left to right in any page', async () => {
    // A sentence of the program that the tables lack, and words that only look like the page's own fallback.
    for (const message of ['The scan stopped unexpectedly.', 'Try scanning again.']) {
      for (const locale of ['ar-EG', 'de-DE']) {
        const state = { serve: () => server.answer('scan', streamLines([failed(message)])), url: () => server.lanURL, reach: settled };
        const page = await reachState(state, locale);
        const shown = await page.evaluate(() => {
          const description = document.getElementById('state-description');
          const given = description.firstElementChild;
          // Where the full stop is drawn: after the last word, on its right.
          const box = (at) => {
            const range = document.createRange();
            range.setStart(given.firstChild, at);
            range.setEnd(given.firstChild, at + 1);
            return range.getBoundingClientRect();
          };
          const end = given.textContent.length - 1;
          return {
            nodes: description.childNodes.length,
            element: given.localName,
            lang: given.lang,
            direction: getComputedStyle(given).direction,
            text: given.textContent,
            stopAfterWord: box(end).left >= box(end - 1).right - 1,
          };
        });
        assert.deepEqual(shown, { nodes: 1, element: 'bdi', lang: 'en', direction: 'ltr', text: message, stopAfterWord: true },
          `${locale}: ${message}`);
        await assertAccessible(page, `${locale} unknown sentence`);
        await closeAll();
      }
    }
  });

  it('a whole list of preferred languages chooses the table: Traditional Chinese is never served Simplified', async () => {
    const state = STATES.find((s) => s.state === 'none');
    const cases = [
      // What Chrome and Firefox send in Taiwan and Hong Kong: the bare "zh" must not pick Simplified.
      ['zh-TW', ['zh-TW', 'zh', 'en-US', 'en'], 'en-AU'],
      ['zh-HK', ['zh-HK', 'zh', 'en'], 'en-AU'],
      ['zh-TW', ['zh-TW', 'zh', 'ja'], 'ja'],
      ['zh-CN', ['zh-CN', 'zh'], 'zh-Hans'],
      ['en-US', ['sv-SE', 'pt-PT', 'en'], 'pt-BR'],
    ];
    for (const [locale, list, lang] of cases) {
      const page = await reachState(state, locale, undefined, { languages: list });
      assert.equal(await page.evaluate(() => document.documentElement.lang), lang, list.join(', '));
      await closeAll();
    }
  });

  it('counts follow the chosen language, not the browser\'s own locale', async () => {
    // An English browser whose reader prefers Polish.
    const stream = heldStream();
    server.answer('scan', stream.handler);
    const { page } = await open({ locale: 'en-US', languages: ['pl-PL', 'pl', 'en-US', 'en'] });
    await page.goto(server.lanURL);
    const scan = await stream.ready;
    const numbers = await numbersIn(page, 'pl-PL');
    scan.write(progress(0, 4064) + [1, 2, 3].map((n) => found(record(n), n, 4064)).join('') + progress(1234, 4064));
    await page.waitForFunction(() => /1234/.test(document.getElementById('state-description').textContent));
    let seen = await snapshot(page);
    assert.equal(seen.count, `Znaleziono ${FSI}3${PDI} urządzenia Pylo`);
    assert.equal(seen.description, expected('pl', 'progress', { checked: 1234, total: 4064, wait: TEXTS.pl.scanWait }, { count: 4064, numbers }));
    assert.match(seen.description, /adresów/);
    scan.write(found(record(4), 4, 4064) + found(record(5), 5, 4064));
    await page.waitForFunction(() => document.querySelectorAll('.device-card').length === 5);
    seen = await snapshot(page);
    assert.equal(seen.count, `Znaleziono ${FSI}5${PDI} urządzeń Pylo`);
    scan.end();
  });

  it('numbers are written as the reader\'s own tag writes them, the texts as the table\'s', async () => {
    const state = STATES.find((s) => s.state === 'progress');
    for (const [locale, language] of [['es-MX', 'es'], ['de-CH', 'de'], ['pt-PT', 'pt-BR']]) {
      const page = await reachState(state, locale, undefined, { languages: [locale, language.split('-')[0]] });
      const [reader, table] = [await numbersIn(page, locale), await numbersIn(page, language)];
      // Only a case where the two differ shows which one the page took.
      assert.notEqual(reader[4064], table[4064], locale);
      const seen = await snapshot(page);
      assert.equal(seen.description,
        expected(language, 'progress', { checked: 1234, total: 4064, wait: TEXTS[language].scanWait }, { count: 4064, numbers: reader }), locale);
      await closeAll();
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
          const file = path.join(SCREENSHOT_DIR, `language-${language}-${state.state.replace(/ /g, '-')}-${width}x${height}.png`);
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
