'use strict';
// The page's language tables and the choice among them, without a browser.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { pageTexts, chooseLanguage, formatText, pluralText } = require('../../site/finder.js');

const TEXTS = pageTexts();
const SITE = path.join(process.env.LF_SOURCE_DIR || path.resolve(__dirname, '..', '..'), 'site');
const ENGLISH = TEXTS.en;
const OTHERS = Object.keys(TEXTS).filter((language) => language !== 'en');

const placeholders = (template) => [...template.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const counted = (value) => typeof value === 'object';

test('the page speaks English and the eleven other languages', () => {
  assert.deepEqual(Object.keys(TEXTS).sort(),
    ['ar', 'de', 'en', 'es', 'fr', 'it', 'ja', 'ko', 'nl', 'pl', 'pt-BR', 'zh-Hans']);
});

test('every language has every English key and no other, with the same placeholders', () => {
  for (const language of OTHERS) {
    const table = TEXTS[language];
    assert.deepEqual(Object.keys(table).sort(), Object.keys(ENGLISH).sort(), language);
    for (const [key, english] of Object.entries(ENGLISH)) {
      const where = `${language}.${key}`;
      const value = table[key];
      assert.equal(counted(value), counted(english), `${where} is counted exactly when English is`);
      if (!counted(english)) {
        assert.equal(typeof value, 'string', where);
        assert.notEqual(value.trim(), '', where);
        assert.deepEqual(placeholders(value), placeholders(english), where);
        continue;
      }
      // A form may leave out the count where its word says it ("two devices");
      // the general form carries every placeholder.
      const wanted = placeholders(english.other);
      assert.deepEqual(placeholders(value.other), wanted, `${where}.other`);
      for (const [category, form] of Object.entries(value)) {
        assert.ok(placeholders(form).every((name) => wanted.includes(name)), `${where}.${category}: ${form}`);
      }
    }
  }
});

test('every counted text has exactly the plural forms its language needs', () => {
  for (const [language, table] of Object.entries(TEXTS)) {
    const needed = new Intl.PluralRules(language).resolvedOptions().pluralCategories.sort();
    for (const [key, value] of Object.entries(table)) {
      if (counted(value)) assert.deepEqual(Object.keys(value).sort(), needed, `${language}.${key}`);
    }
  }
  // The two that motivate this: Polish and Arabic have more than two forms.
  assert.equal(Object.keys(TEXTS.pl.found).length, 4);
  assert.equal(Object.keys(TEXTS.ar.found).length, 6);
});

test('the product names stay untranslated in every language', () => {
  for (const language of OTHERS) {
    const table = TEXTS[language];
    for (const key of ['documentTitle', 'downloadTitle', 'searchingTitle', 'announceFound']) {
      assert.match(table[key], /Tarvik Pylo/, `${language}.${key}`);
    }
    for (const key of ['downloadWindows', 'runNote', 'downloadText']) {
      assert.match(table[key], /LAN Finder/, `${language}.${key}`);
    }
    assert.match(table.pageTitleProduct, /^Tarvik Pylo\.?$/, language);
  }
});

test('the English table holds the texts of the markup it replaces elsewhere', () => {
  const html = fs.readFileSync(path.join(SITE, 'index.html'), 'utf8');
  const element = (id) => html.match(new RegExp(`id="${id}"[^>]*>([^<]*)<`))[1];
  assert.equal(html.match(/<title>([^<]*)<\/title>/)[1], ENGLISH.documentTitle);
  assert.equal(html.match(/<h1 id="page-title">([\s\S]*?)<\/h1>/)[1],
    ENGLISH.pageTitle.replace('{product}', `<span>${ENGLISH.pageTitleProduct}</span>`));
  assert.equal(element('results-heading'), ENGLISH.resultsHeading);
  assert.equal(element('find-button-label'), ENGLISH.find);
  assert.equal(element('find-wide-button'), ENGLISH.searchWider);
  assert.equal(element('lan-windows'), ENGLISH.downloadWindows);
  assert.equal(element('lan-run-note'), ENGLISH.runNote);
  assert.match(html, new RegExp(`>${ENGLISH.downloadLinux.replace(/[()]/g, '\\$&')}</a>`));
});

test('the language is the first preferred one the page has, else English', () => {
  const cases = [
    [['de-AT'], 'de'],
    [['de-DE', 'en'], 'de'],
    [['en-GB', 'de'], 'en'],
    [['sv-SE', 'fr-CA', 'en'], 'fr'],
    [['pt-BR'], 'pt-BR'],
    [['pt-PT'], 'pt-BR'],
    [['pt'], 'pt-BR'],
    [['zh-CN'], 'zh-Hans'],
    [['zh-Hans'], 'zh-Hans'],
    [['zh-Hans-HK'], 'zh-Hans'],
    [['zh'], 'zh-Hans'],
    [['zh-TW', 'ja'], 'ja'],
    [['zh-Hant-TW'], 'en'],
    [['zh-HK', 'zh-CN'], 'zh-Hans'],
    [['ar-EG'], 'ar'],
    [['ko-KR'], 'ko'],
    [['PL'], 'pl'],
    [['nl_BE'], 'nl'],
    [[' it-IT '], 'it'],
    [['es-419'], 'es'],
    [['sv', 'fi'], 'en'],
    [['', 'x-klingon', 'de'], 'de'],
    [['hasOwnProperty', 'constructor', '__proto__'], 'en'],
    [[7, null, 'ja'], 'ja'],
    [[], 'en'],
    [undefined, 'en'],
    ['de', 'en'],
  ];
  for (const [preferred, expected] of cases) {
    assert.equal(chooseLanguage(preferred), expected, JSON.stringify(preferred));
  }
});

test('placeholders are filled and only network text is isolated', () => {
  const isolate = (value) => `\u2068${value}\u2069`;
  assert.equal(formatText(ENGLISH.openLabel, { name: 'Pylo', address: '10.0.0.2' }), 'Open Pylo at 10.0.0.2 in a new tab');
  assert.equal(formatText(TEXTS.ar.openLabel, { name: 'Pylo', address: '10.0.0.2' }, isolate),
    'فتح \u2068Pylo\u2069 على \u206810.0.0.2\u2069 في علامة تبويب جديدة');
  assert.equal(formatText('{checked}/{total} {wait}', { checked: 1, total: 2, wait: 'w' }, isolate), '1/2 w');
  // A value that looks like a placeholder is not filled again.
  assert.equal(formatText('{name} {address}', { name: '{address}', address: 'a' }), '{address} a');
  assert.equal(formatText('{missing}', {}), '{missing}');
});

test('counts pick the form of their language', () => {
  const form = (language, key, n) => pluralText(TEXTS[language][key], new Intl.PluralRules(language), n);
  const cases = [
    ['en', 1, '{count} Pylo found'],
    ['en', 2, '{count} Pylos found'],
    ['pl', 1, 'Znaleziono {count} urządzenie Pylo'],
    ['pl', 3, 'Znaleziono {count} urządzenia Pylo'],
    ['pl', 5, 'Znaleziono {count} urządzeń Pylo'],
    ['pl', 22, 'Znaleziono {count} urządzenia Pylo'],
    ['ar', 1, 'تم العثور على جهاز Pylo واحد'],
    ['ar', 2, 'تم العثور على جهازَي Pylo'],
    ['ar', 7, 'تم العثور على {count} أجهزة Pylo'],
    ['ar', 11, 'تم العثور على {count} جهازًا من طراز Pylo'],
    ['ar', 100, 'تم العثور على {count} جهاز Pylo'],
    ['ja', 1, '{count}台のPyloが見つかりました'],
  ];
  for (const [language, n, expected] of cases) assert.equal(form(language, 'found', n), expected, `${language} ${n}`);
  // The progress line counts by the total: "of 4,064 addresses".
  assert.equal(form('pl', 'progress', 4064), TEXTS.pl.progress.many);
  assert.equal(form('ar', 'progress', 254), TEXTS.ar.progress.many);
});
