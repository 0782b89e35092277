// The page in each of its languages against a reference site (main's, by
// default) in one run: largest contentful paint and script time, median of
// several cold loads taken in turn, and how much the site's files grew.
//
//   node bench/page_languages.mjs [runs] [reference-commit]
//
// Both sites are served from a plain node server with the finder's headers,
// so the figures compare the files alone; each site's page script is the one
// it serves (joined with its texts where the tree keeps them apart). Goals:
// LCP under 300 ms at 1920x1080 and 390x844 in every language; the site grows
// by no more than the bytes of the language tables.

import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const lib = require('../tests/page/lib/browser.js');
const { joinPageScript, listedLanguages } = require('../tests/page/lib/page-script.js');

const RUNS = Number(process.argv[2] || 9);
const REFERENCE = process.argv[3] || 'main';
// Each language the README lists, as its reader asks for it.
const LOCALES = listedLanguages().map(({ reader }) => reader);
const VIEWPORTS = [
  [1920, 1080],
  [390, 844],
];
const SITE_FILES = ['index.html', 'finder.css', 'finder.js', 'fonts/outfit-latin.woff2'];

/** The reference commit's site/ in a temporary folder, its page script joined as that commit joins it. */
function referenceSite() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lf-site-'));
  const has = (name) => execFileSync('git', ['-C', lib.SOURCE_DIR, 'ls-tree', '--name-only', REFERENCE, name], { encoding: 'utf8' }) !== '';
  const parts = ['site', 'texts', 'cmake'].filter(has);
  const archive = execFileSync('git', ['-C', lib.SOURCE_DIR, 'archive', REFERENCE, ...parts], { maxBuffer: 64 << 20 });
  execFileSync('tar', ['-x', '-C', dir], { input: archive });
  if (fs.existsSync(path.join(dir, 'cmake', 'page_script.cmake'))) joinPageScript(dir, path.join(dir, 'site', 'finder.js'));
  return { dir, site: path.join(dir, 'site') };
}

/** The bytes of the language tables in a page script: the TEXTS object literal, strings skipped whole. */
function tablesBytes(script) {
  const start = script.indexOf('const TEXTS = {');
  if (start < 0) return 0;
  let depth = 0;
  for (let i = script.indexOf('{', start); i < script.length; i++) {
    const c = script[i];
    if (c === '"') {
      for (i++; script[i] !== '"'; i++) if (script[i] === '\\') i++;
    } else if (c === '{') {
      depth++;
    } else if (c === '}' && --depth === 0) {
      return Buffer.byteLength(script.slice(start, i + 1));
    }
  }
  return 0;
}

async function loadOnce(browser, url, locale, [width, height]) {
  const context = await browser.newContext({ locale, viewport: { width, height } });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.addInitScript(() => {
    window.__lcp = { time: 0, element: '' };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        const element = entry.element;
        window.__lcp = { time: entry.startTime, element: element ? element.id || element.className || element.tagName : entry.url };
      }
    }).observe({ type: 'largest-contentful-paint', buffered: true });
  });
  await page.goto(url, { waitUntil: 'load' });
  // A loaded machine may report the paint late: wait for it, within 3 s, then for any later one.
  await page.waitForFunction(() => window.__lcp.time > 0, null, { timeout: 3000 }).catch(() => {});
  await page.waitForTimeout(150);
  const { time: lcp, element } = await page.evaluate(() => window.__lcp);
  const { metrics } = await cdp.send('Performance.getMetrics');
  const script = metrics.find((m) => m.name === 'ScriptDuration').value * 1000;
  const lang = await page.evaluate(() => document.documentElement.lang);
  await context.close();
  return { lcp, element, script, lang };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const pad = (value, width) => String(value).padStart(width);

if (!lib.findChromium()) {
  console.log('page_languages: skipped (no chromium on PATH)');
  process.exit(0);
}

const reference = referenceSite();
const referenceSizes = Object.fromEntries(SITE_FILES.map((name) => [name, fs.statSync(path.join(reference.site, name)).size]));
const referenceTables = tablesBytes(fs.readFileSync(path.join(reference.site, 'finder.js'), 'utf8'));
const sites = [
  { label: REFERENCE, dir: reference.site },
  { label: 'this tree', dir: lib.SITE_DIR },
];
const browser = await lib.launchBrowser();
const rows = [];
try {
  for (const site of sites) site.server = await lib.startStaticSite(site.dir);
  for (const viewport of VIEWPORTS) {
    for (const locale of LOCALES) {
      const runs = new Map(sites.map((site) => [site.label, []]));
      for (const site of sites) await loadOnce(browser, site.server.url, locale, viewport); // warm the process
      // Taken in turn, so a noisy moment weighs on both sites alike.
      for (let i = 0; i < RUNS; i++) {
        for (const site of sites) runs.get(site.label).push(await loadOnce(browser, site.server.url, locale, viewport));
      }
      for (const site of sites) {
        const taken = runs.get(site.label);
        rows.push({
          site: site.label,
          viewport: viewport.join('x'),
          locale,
          lang: taken[0].lang,
          lcp: median(taken.map((r) => r.lcp)),
          lcpMax: Math.max(...taken.map((r) => r.lcp)),
          script: median(taken.map((r) => r.script)),
          element: taken.at(-1).element,
        });
      }
    }
  }
} finally {
  for (const site of sites) await site.server?.stop();
  await browser.close();
  fs.rmSync(reference.dir, { recursive: true, force: true });
}

console.log(`\npage load by language on loopback, median of ${RUNS} cold loads each, sites taken in turn`);
console.log('site        viewport   locale  page lang   LCP ms  LCP max  script ms  LCP element');
for (const r of rows) {
  console.log([r.site.padEnd(11), r.viewport.padEnd(10), r.locale.padEnd(7), r.lang.padEnd(9),
    pad(r.lcp.toFixed(1), 8), pad(r.lcpMax.toFixed(1), 8), pad(r.script.toFixed(2), 10), ' ' + r.element].join(' '));
}

console.log('\nsite files in bytes');
let before = 0;
let after = 0;
for (const name of SITE_FILES) {
  const then = referenceSizes[name];
  const now = fs.statSync(lib.siteFile(name)).size;
  before += then;
  after += now;
  console.log(`${name.padEnd(24)} ${pad(then, 8)} -> ${pad(now, 8)}  (${now - then >= 0 ? '+' : ''}${now - then})`);
}
// The language tables, as each page script holds them, and the rest.
const tables = tablesBytes(fs.readFileSync(lib.siteFile('finder.js'), 'utf8'));
const grown = after - before;
console.log(`${'all'.padEnd(24)} ${pad(before, 8)} -> ${pad(after, 8)}  (${grown >= 0 ? '+' : ''}${grown}: language tables ` +
  `${referenceTables} -> ${tables}, code, style and font ${before - referenceTables} -> ${after - tables})`);

const worst = Math.max(...rows.filter((r) => r.site === 'this tree').map((r) => r.lcp));
console.log(`\ngoal: LCP < 300 ms in every language: ${worst < 300 ? 'met' : 'MISSED'} (worst median ${worst.toFixed(1)} ms)`);
