"use strict";
// The page's languages: which table a reader gets, which way its lines run,
// and how a text of a table is filled in. The build joins this file into the
// served finder.js (cmake/page_script.cmake), inside the page script's own
// function; the tests load it as a module of its own.

// Scripts written from right to left (a table's script is its tag's likely one).
const RIGHT_TO_LEFT_SCRIPTS = ["Adlm", "Arab", "Hebr", "Mand", "Nkoo", "Rohg", "Samr", "Syrc", "Thaa"];
const PLACEHOLDER = /\{\{\s*(\w+)\s*\}\}/g;

// A language tag as Intl reads it, or null for anything that is not one.
function readTag(entry) {
  if (typeof entry !== "string") {
    return null;
  }
  try {
    return new Intl.Locale(entry.trim().replace(/_/g, "-"));
  } catch {
    return null;
  }
}

// The first of the reader's preferred languages that a table is written in,
// else English: `language` names the table, `locale` is the reader's own tag
// that chose it (for numbers: "es-MX" reads the "es" table). A table serves
// every region of its language and script, its own region first; the script
// is the one the tag implies, so "zh-TW" never reads a Simplified Chinese
// table, and neither does a bare "zh" listed after it (browsers send
// "zh-TW, zh, en" for a reader in Taiwan): a bare tag keeps the script its
// language was last asked for in.
function chooseLanguage(preferred, languages) {
  const tables = [];
  for (const tag of languages) {
    const table = readTag(tag);
    if (table !== null) {
      tables.push({ tag, language: table.language, script: table.maximize().script, region: table.region });
    }
  }
  const askedScripts = new Map();
  for (const entry of Array.isArray(preferred) ? preferred : []) {
    const reader = readTag(entry);
    if (reader === null) {
      continue;
    }
    const bare = reader.script === undefined && reader.region === undefined;
    const script = bare && askedScripts.has(reader.language)
      ? askedScripts.get(reader.language) : reader.maximize().script;
    askedScripts.set(reader.language, script);
    const candidates = tables.filter((table) => table.language === reader.language && table.script === script);
    const table = candidates.find((candidate) => candidate.region === reader.region) || candidates[0];
    if (table) {
      return { language: table.tag, locale: reader.toString() };
    }
  }
  return { language: "en", locale: undefined };
}

function isRightToLeft(language) {
  const tag = readTag(language);
  return tag !== null && RIGHT_TO_LEFT_SCRIPTS.includes(tag.maximize().script);
}

// Fills {{placeholders}}. Every value goes through `isolate`, so that no
// inserted text (a device's name, a number, another sentence) can reorder
// the sentence around it; a placeholder without a value stays as it is.
function formatText(template, values, isolate = (value) => value) {
  return template.replace(PLACEHOLDER, (whole, key) => (Object.hasOwn(values, key) ? isolate(String(values[key])) : whole));
}

// The form of the counted text `key` for `count`: "key_" plus its plural
// category, or "key_other" where the table has no form of that category.
function pluralText(table, key, plurals, count) {
  const form = key + "_" + plurals.select(count);
  return Object.hasOwn(table, form) ? table[form] : table[key + "_other"];
}

// The table's words for one of the program's own texts, which the program
// sends in English; null where the page does not know the text.
function programText(table, english, given) {
  for (const [id, sentence] of Object.entries(english.program)) {
    if (sentence === given && Object.hasOwn(table.program, id)) {
      return table.program[id];
    }
  }
  return null;
}

module.exports = { chooseLanguage, isRightToLeft, formatText, pluralText, programText };
