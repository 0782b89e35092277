// The page in English, German, Polish and Japanese against a reference site (main's,
// by default) in one run: largest contentful paint and script time, median of
// several cold loads taken in turn, and how much the site's files grew.
//
//   node bench/page_languages.mjs [runs] [reference-commit]
//
// Both sites are served from a plain node server with the finder's headers,
// so the figures compare the files alone. Goals: LCP under 300 ms at
// 1920x1080 and 390x844 in every language; the site grows by no more than
// the bytes of the language tables.

import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const lib = require('../tests/page/lib/browser.js');

const RUNS = Number(process.argv[2] || 9);
const REFERENCE = process.argv[3] || 'main';
const LOCALES = ['en-AU', 'de-DE', 'pl-PL', 'ja-JP'];
const VIEWPORTS = [
  [1920, 1080],
  [390, 844],
];
const SITE_FILES = ['index.html', 'finder.css', 'finder.js', 'fonts/outfit-latin.woff2'];

/** The reference commit's site/ in a temporary folder. */
function referenceSite() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lf-site-'));
  const archive = execFileSync('git', ['-C', lib.SOURCE_DIR, 'archive', REFERENCE, 'site'], { maxBuffer: 64 << 20 });
  execFileSync('tar', ['-x', '-C', dir], { input: archive });
  return { dir, site: path.join(dir, 'site') };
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
const referenceTables = tableBytes(reference.site);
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
  const now = fs.statSync(path.join(lib.SITE_DIR, name)).size;
  before += then;
  after += now;
  console.log(`${name.padEnd(24)} ${pad(then, 8)} -> ${pad(now, 8)}  (${now - then >= 0 ? '+' : ''}${now - then})`);
}
// The translations: every table after the English one, as the script holds them.
function tableBytes(site) {
  const script = fs.readFileSync(path.join(site, 'finder.js'));
  const tablesStart = script.indexOf('\n    de: {');
  const tablesEnd = script.indexOf('\n  };\n', tablesStart);
  return tablesStart > 0 && tablesEnd > tablesStart ? tablesEnd - tablesStart : 0;
}
const tables = tableBytes(lib.SITE_DIR) - referenceTables;
const sign = (n) => (n >= 0 ? '+' : '') + n;
console.log(`${'all'.padEnd(24)} ${pad(before, 8)} -> ${pad(after, 8)}  (${sign(after - before)}: ${sign(tables)} of language tables, ` +
  `${sign(after - before - tables)} of code, style and font)`);

const worst = Math.max(...rows.filter((r) => r.site === 'this tree').map((r) => r.lcp));
console.log(`\ngoal: LCP < 300 ms in every language: ${worst < 300 ? 'met' : 'MISSED'} (worst median ${worst.toFixed(1)} ms)`);
