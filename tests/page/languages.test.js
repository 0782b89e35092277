'use strict';
// The page's language tables (texts/*.json) and the language functions
// (texts/languages.js), without a browser.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { SITE_DIR, readTexts, listedLanguages, languages } = require('./lib/page-script');

const { chooseLanguage, isRightToLeft, formatText, pluralText, programText } = languages;
const TEXTS = readTexts();
const ENGLISH = TEXTS.en;
const OTHERS = Object.keys(TEXTS).filter((language) => language !== 'en');
const CATEGORIES = ['zero', 'one', 'two', 'few', 'many', 'other'];
const PLURAL_KEY = new RegExp(`^(.+)_(${CATEGORIES.join('|')})$`);

const placeholders = (template) => [...template.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

// A table as its texts: plain keys (nested ones as "program.no-network") and
// counted ones, each with its forms by plural category.
function entries(table, prefix = '') {
  const plain = {};
  const counted = {};
  for (const [key, value] of Object.entries(table)) {
    if (value !== null && typeof value === 'object') {
      const inner = entries(value, `${prefix}${key}.`);
      Object.assign(plain, inner.plain);
      Object.assign(counted, inner.counted);
      continue;
    }
    const plural = key.match(PLURAL_KEY);
    if (plural) {
      (counted[prefix + plural[1]] ??= {})[plural[2]] = value;
    } else {
      plain[prefix + key] = value;
    }
  }
  return { plain, counted };
}

// The program's sentences and device name by its ids, in English, as the
// program's own table holds them (the unit test of the program checks the
// page's English table against that table itself).
const PROGRAM = {
  'no-network': 'Connect this computer to the same local IPv4 network as your Pylo, then try again.',
  'adapters-unreadable': 'Finder couldn\u2019t read this computer\u2019s network adapters.',
  'several-networks': 'Finder found multiple networks. Select the adapter on your Pylo\u2019s network with the -interface option.',
  'too-many-networks': 'Too many connected networks. Restart Finder with the -interface option to choose one.',
  'no-networks-available': 'No local networks available.',
  'wide-unavailable': 'Wider scanning is unavailable in this Finder.',
  'scan-unavailable': 'Scanning is unavailable in this Finder.',
  'possible-pylo': 'Possible Tarvik Pylo',
};

test('the page speaks the languages the README lists, one file each, and each reader gets its own', () => {
  const listed = listedLanguages();
  assert.deepEqual(listed.map(({ language }) => language).sort(), Object.keys(TEXTS).sort());
  assert.ok(listed.length >= 12, 'the README table is read');
  for (const { language, reader } of listed) {
    assert.equal(chooseLanguage([reader], Object.keys(TEXTS)).language, language, reader);
  }
});

test('every language has every English text and no other, with the same placeholders', () => {
  const english = entries(ENGLISH);
  for (const language of OTHERS) {
    const { plain, counted } = entries(TEXTS[language]);
    assert.deepEqual(Object.keys(plain).sort(), Object.keys(english.plain).sort(), language);
    assert.deepEqual(Object.keys(counted).sort(), Object.keys(english.counted).sort(), language);
    for (const [key, value] of Object.entries(plain)) {
      assert.equal(typeof value, 'string', `${language}.${key}`);
      assert.notEqual(value.trim(), '', `${language}.${key}`);
      assert.deepEqual(placeholders(value), placeholders(english.plain[key]), `${language}.${key}`);
    }
    // A form may leave out the count where its word says it ("two devices");
    // the general form carries every placeholder.
    for (const [key, forms] of Object.entries(counted)) {
      const wanted = placeholders(english.counted[key].other);
      assert.deepEqual(placeholders(forms.other), wanted, `${language}.${key}_other`);
      for (const [category, form] of Object.entries(forms)) {
        assert.ok(placeholders(form).every((name) => wanted.includes(name)), `${language}.${key}_${category}: ${form}`);
      }
    }
  }
});

test('every counted text has exactly the plural forms its language needs', () => {
  for (const [language, table] of Object.entries(TEXTS)) {
    const needed = new Intl.PluralRules(language).resolvedOptions().pluralCategories.sort();
    for (const [key, forms] of Object.entries(entries(table).counted)) {
      assert.deepEqual(Object.keys(forms).sort(), needed, `${language}.${key}`);
    }
  }
  // The two that motivate this: Polish and Arabic have more than two forms.
  assert.equal(Object.keys(entries(TEXTS.pl).counted.found).length, 4);
  assert.equal(Object.keys(entries(TEXTS.ar).counted.found).length, 6);
});

test('the product names stay untranslated, and "LAN Finder" keeps together where lines would split it', () => {
  const together = ['fr', 'es', 'pl', 'pt-BR'];
  for (const language of OTHERS) {
    const table = TEXTS[language];
    for (const key of ['documentTitle', 'downloadTitle', 'searchingTitle', 'announceFound']) {
      assert.match(table[key], /Tarvik Pylo/, `${language}.${key}`);
    }
    for (const key of ['downloadWindows', 'runNote', 'downloadText']) {
      assert.match(table[key], /LAN[ \u00a0]Finder/, `${language}.${key}`);
    }
    assert.match(table.pageTitleProduct, /^Tarvik Pylo\.?$/, language);
  }
  for (const [language, table] of Object.entries(TEXTS)) {
    const texts = Object.values(entries(table).plain).join('\n');
    if (together.includes(language)) {
      assert.doesNotMatch(texts, /LAN Finder/, language);
    } else {
      assert.doesNotMatch(texts, /LAN\u00a0Finder/, language);
    }
  }
  const chinese = Object.values(entries(TEXTS['zh-Hans']).plain).join('\n');
  assert.match(chinese, /最大\u00a0\/16/);
  assert.doesNotMatch(chinese, /最大 \/16/);
});

test('the English table holds the texts of the markup it replaces elsewhere', () => {
  const html = fs.readFileSync(path.join(SITE_DIR, 'index.html'), 'utf8');
  const element = (id) => html.match(new RegExp(`id="${id}"[^>]*>([^<]*)<`))[1];
  assert.equal(html.match(/<title>([^<]*)<\/title>/)[1], ENGLISH.documentTitle);
  assert.equal(html.match(/<h1 id="page-title">([\s\S]*?)<\/h1>/)[1],
    ENGLISH.pageTitle.replace('{{product}}', `<span>${ENGLISH.pageTitleProduct}</span>`));
  assert.equal(element('results-heading'), ENGLISH.resultsHeading);
  assert.equal(element('find-button-label'), ENGLISH.find);
  assert.equal(element('find-wide-button'), ENGLISH.searchWider);
  assert.equal(element('lan-windows'), ENGLISH.downloadWindows);
  assert.equal(element('lan-run-note'), ENGLISH.runNote);
  assert.match(html, new RegExp(`linux\\.zip" download>${ENGLISH.downloadLinux.replace(/[()]/g, '\\$&')}</a>`));
});

test('the English table holds the program\'s own sentences by the program\'s ids', () => {
  assert.deepEqual(ENGLISH.program, PROGRAM);
});

test('the language is the first preferred one the page has, else English; numbers take the reader\'s tag', () => {
  const tags = Object.keys(TEXTS);
  const cases = [
    [['de-AT'], 'de', 'de-AT'],
    [['de-DE', 'en'], 'de', 'de-DE'],
    [['de-CH'], 'de', 'de-CH'],
    [['en-GB', 'de'], 'en', 'en-GB'],
    [['sv-SE', 'fr-CA', 'en'], 'fr', 'fr-CA'],
    [['es-MX'], 'es', 'es-MX'],
    [['es-419'], 'es', 'es-419'],
    [['pt-BR'], 'pt-BR', 'pt-BR'],
    [['pt-PT'], 'pt-BR', 'pt-PT'],
    [['pt'], 'pt-BR', 'pt'],
    [['zh-CN'], 'zh-Hans', 'zh-CN'],
    [['zh-SG'], 'zh-Hans', 'zh-SG'],
    [['zh-Hans'], 'zh-Hans', 'zh-Hans'],
    [['zh-Hans-HK'], 'zh-Hans', 'zh-Hans-HK'],
    [['zh'], 'zh-Hans', 'zh'],
    [['zh', 'zh-TW'], 'zh-Hans', 'zh'],
    // Traditional Chinese readers are not served Simplified Chinese, nor by
    // the bare "zh" that browsers list after their regional tag.
    [['zh-TW', 'ja'], 'ja', 'ja'],
    [['zh-Hant-TW'], 'en', undefined],
    [['zh-TW', 'zh', 'en-US', 'en'], 'en', 'en-US'],
    [['zh-HK', 'zh', 'en'], 'en', 'en'],
    [['zh-MO', 'zh', 'ko'], 'ko', 'ko'],
    [['zh-Hant', 'zh', 'fr'], 'fr', 'fr'],
    [['zh-HK', 'zh-CN'], 'zh-Hans', 'zh-CN'],
    [['ar-EG'], 'ar', 'ar-EG'],
    [['ko-KR'], 'ko', 'ko-KR'],
    [['PL'], 'pl', 'pl'],
    [['nl_BE'], 'nl', 'nl-BE'],
    [[' it-IT '], 'it', 'it-IT'],
    [['sv', 'fi'], 'en', undefined],
    [['', 'x-klingon', 'de'], 'de', 'de'],
    [['hasOwnProperty', 'constructor', '__proto__', 'toString'], 'en', undefined],
    [[7, null, 'ja'], 'ja', 'ja'],
    [[], 'en', undefined],
    [undefined, 'en', undefined],
    ['de', 'en', undefined],
  ];
  for (const [preferred, language, locale] of cases) {
    assert.deepEqual(chooseLanguage(preferred, tags), { language, locale }, JSON.stringify(preferred));
  }
  // A new table is found by its tag alone.
  assert.deepEqual(chooseLanguage(['zh-TW', 'zh'], [...tags, 'zh-Hant']), { language: 'zh-Hant', locale: 'zh-TW' });
  assert.deepEqual(chooseLanguage(['pt-PT'], [...tags, 'pt-PT']), { language: 'pt-PT', locale: 'pt-PT' });
  assert.deepEqual(chooseLanguage(['pt-AO'], ['en', 'pt-BR', 'pt-PT']), { language: 'pt-BR', locale: 'pt-AO' });
});

test('right to left are the languages written so', () => {
  const cases = [['ar', true], ['he', true], ['fa-IR', true], ['ur', true], ['de', false], ['ja', false],
    ['zh-Hans', false], ['pt-BR', false], ['', false], [undefined, false]];
  for (const [tag, expected] of cases) assert.equal(isRightToLeft(tag), expected, String(tag));
});

test('placeholders are filled, and every value is isolated', () => {
  const isolate = (value) => `\u2068${value}\u2069`;
  assert.equal(formatText(ENGLISH.openLabel, { name: 'Pylo', address: '10.0.0.2' }), 'Open Pylo at 10.0.0.2 in a new tab');
  assert.equal(formatText(TEXTS.ar.openLabel, { name: 'Pylo', address: '10.0.0.2' }, isolate),
    'فتح \u2068Pylo\u2069 على \u206810.0.0.2\u2069 في علامة تبويب جديدة');
  // Whatever the placeholder is called: a number, another sentence, a new name.
  assert.equal(formatText('{{checked}}/{{total}} {{wait}} {{network}}', { checked: 1, total: 2, wait: 'w', network: '10.0.0.0/24' }, isolate),
    '\u20681\u2069/\u20682\u2069 \u2068w\u2069 \u206810.0.0.0/24\u2069');
  assert.equal(formatText('{{ name }}!', { name: 'x' }, isolate), '\u2068x\u2069!');
  // A value that looks like a placeholder is not filled again.
  assert.equal(formatText('{{name}} {{address}}', { name: '{{address}}', address: 'a' }), '{{address}} a');
  assert.equal(formatText('{{missing}} {{toString}}', {}), '{{missing}} {{toString}}');
});

test('counts pick the form of their language', () => {
  const form = (language, key, n) => pluralText(TEXTS[language], key, new Intl.PluralRules(language), n);
  const cases = [
    ['en', 1, '{{count}} Pylo found'],
    ['en', 2, '{{count}} Pylos found'],
    ['pl', 1, 'Znaleziono {{count}} urządzenie Pylo'],
    ['pl', 3, 'Znaleziono {{count}} urządzenia Pylo'],
    ['pl', 5, 'Znaleziono {{count}} urządzeń Pylo'],
    ['pl', 22, 'Znaleziono {{count}} urządzenia Pylo'],
    ['ar', 1, 'تم العثور على جهاز Pylo واحد'],
    ['ar', 2, 'تم العثور على جهازَي Pylo'],
    ['ar', 7, 'تم العثور على {{count}} أجهزة Pylo'],
    ['ar', 11, 'تم العثور على {{count}} جهازًا من طراز Pylo'],
    ['ar', 100, 'تم العثور على {{count}} جهاز Pylo'],
    ['ja', 1, '{{count}}台のPyloが見つかりました'],
  ];
  for (const [language, n, expected] of cases) assert.equal(form(language, 'found', n), expected, `${language} ${n}`);
  // The progress line counts by the total: "of 4,064 addresses".
  assert.equal(form('pl', 'progress', 4064), TEXTS.pl.progress_many);
  assert.equal(form('ar', 'progress', 254), TEXTS.ar.progress_many);
  assert.equal(form('ar', 'progress', 2), 'تم فحص {{checked}} من عنوانين. {{wait}}');
  // A table without the category's own form falls back to its general one.
  assert.equal(pluralText({ n_other: 'many' }, 'n', new Intl.PluralRules('pl'), 1), 'many');
});

test('the program\'s sentences are known by their English words, and nothing else is', () => {
  for (const language of Object.keys(TEXTS)) {
    for (const [id, sentence] of Object.entries(PROGRAM)) {
      assert.equal(programText(TEXTS[language], ENGLISH, sentence), TEXTS[language].program[id], `${language} ${id}`);
    }
  }
  for (const unknown of ['The scan stopped unexpectedly.', 'no local networks available.', 'No local networks available', '']) {
    assert.equal(programText(TEXTS.de, ENGLISH, unknown), null, unknown);
  }
});
