'use strict';
// The page script as the site serves it: site/finder.js with texts/ joined in
// by the build's own step (cmake/page_script.cmake), made once per test
// process into a temporary folder that goes when the process ends. The
// language tables and functions, read from their own files.
//
//   const { pageScript, siteFile, readTexts, languages } = require('./lib/page-script');
//   require(pageScript());              // the page's helpers, as served
//   siteFile('finder.js');              // the path a server sends for a site file
//   readTexts();                        // { en: {...}, de: {...}, ... }
//   listedLanguages();                  // the README's table: [{ language: 'de', reader: 'de-DE' }, ...]

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const SOURCE_DIR = process.env.LF_SOURCE_DIR || path.resolve(__dirname, '..', '..', '..');
const SITE_DIR = path.join(SOURCE_DIR, 'site');
const TEXTS_DIR = path.join(SOURCE_DIR, 'texts');

let joined = null;

/** Joins a checkout's page script into `output` with the build's own step. */
function joinPageScript(sourceDir, output) {
  execFileSync(process.env.CMAKE || 'cmake',
    [`-DSOURCE_DIR=${sourceDir}`, `-DOUTPUT=${output}`, '-P', path.join(sourceDir, 'cmake', 'page_script.cmake')],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  return output;
}

/** The joined finder.js of this checkout (made on first use). */
function pageScript() {
  if (joined === null) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lf-page-'));
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
    joined = joinPageScript(SOURCE_DIR, path.join(dir, 'finder.js'));
  }
  return joined;
}

/** Where the served bytes of a site file come from (`siteDir` unless it is the page script). */
function siteFile(name, siteDir = SITE_DIR) {
  return name === 'finder.js' && siteDir === SITE_DIR ? pageScript() : path.join(siteDir, name);
}

/** Every language table, by its tag. */
function readTexts() {
  const texts = {};
  for (const file of fs.readdirSync(TEXTS_DIR).filter((name) => name.endsWith('.json')).sort()) {
    texts[file.slice(0, -'.json'.length)] = JSON.parse(fs.readFileSync(path.join(TEXTS_DIR, file), 'utf8'));
  }
  return texts;
}

/** The languages the README lists, each with the reader's tag the tests take for it, in its order. */
function listedLanguages() {
  const readme = fs.readFileSync(path.join(SOURCE_DIR, 'README.md'), 'utf8');
  return [...readme.matchAll(/^\| `texts\/([^`]+)\.json` \| [^|]+ \| `([^`]+)` \|$/gm)]
    .map(([, language, reader]) => ({ language, reader }));
}

const languages = require(path.join(TEXTS_DIR, 'languages.js'));

module.exports = {
  SOURCE_DIR, SITE_DIR, TEXTS_DIR, pageScript, joinPageScript, siteFile, readTexts, listedLanguages, languages,
};
