// Page load on loopback in headless chromium: time to the load event, largest
// contentful paint and bytes on the wire, median of several cold loads
// (every file is no-store, so each load fetches everything anew).
//
//   LF_BINARY=build/default/lan-finder node bench/page_load.mjs [runs]
//
// Measures the finder's own page and, side by side, the same files from a
// plain node server with the same headers as a reference. Goals: LCP under
// 300 ms on loopback; the scene picture under 600 KB.

import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';

const require = createRequire(import.meta.url);
const lib = require('../tests/page/lib/browser.js');

const RUNS = Number(process.argv[2] || 9);
const VIEWPORTS = [
  [1920, 1080],
  [390, 844],
];

async function loadOnce(browser, url, [width, height]) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__lcp = { time: 0, element: '' };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        const element = entry.element;
        window.__lcp = {
          time: entry.startTime,
          element: element ? element.className || element.id || element.tagName.toLowerCase() : entry.url,
        };
      }
    }).observe({ type: 'largest-contentful-paint', buffered: true });
  });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForTimeout(150); // let the last paint be reported
  const figures = await page.evaluate(() => {
    const [navigation] = performance.getEntriesByType('navigation');
    const entries = [navigation, ...performance.getEntriesByType('resource')];
    return {
      load: navigation.loadEventStart,
      lcp: window.__lcp.time,
      lcpElement: window.__lcp.element,
      bytes: entries.reduce((sum, entry) => sum + entry.encodedBodySize, 0),
      files: entries.length,
    };
  });
  await context.close();
  return figures;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function measure(label, start, browser) {
  const server = await start();
  const rows = [];
  try {
    for (const viewport of VIEWPORTS) {
      await loadOnce(browser, server.url, viewport); // warm the browser process, not a cache
      const runs = [];
      for (let i = 0; i < RUNS; i++) runs.push(await loadOnce(browser, server.url, viewport));
      rows.push({
        label,
        viewport: viewport.join('x'),
        load: median(runs.map((r) => r.load)),
        lcp: median(runs.map((r) => r.lcp)),
        lcpMax: Math.max(...runs.map((r) => r.lcp)),
        lcpElement: runs.at(-1).lcpElement,
        bytes: runs.at(-1).bytes,
        files: runs.at(-1).files,
      });
    }
  } finally {
    await server.stop();
  }
  return rows;
}

const reason = lib.findChromium() ? null : 'no chromium on PATH';
if (reason) {
  console.log(`page_load: skipped (${reason})`);
  process.exit(0);
}

const browser = await lib.launchBrowser();
const rows = [];
try {
  const useStatic = () => {
    const saved = process.env.LF_PAGE_SERVER;
    process.env.LF_PAGE_SERVER = 'static';
    const started = lib.startFinder();
    if (saved === undefined) delete process.env.LF_PAGE_SERVER;
    else process.env.LF_PAGE_SERVER = saved;
    return started;
  };
  if (process.env.LF_BINARY && process.env.LF_PAGE_SERVER !== 'static') {
    rows.push(...(await measure('finder', () => lib.startFinder(), browser)));
  } else {
    console.log('page_load: LF_BINARY not set; measuring the reference server only');
  }
  rows.push(...(await measure('node reference', useStatic, browser)));
} finally {
  await browser.close();
}

const pad = (value, width) => String(value).padStart(width);
console.log(`\npage load on loopback, median of ${RUNS} cold loads`);
console.log('server          viewport    load ms   LCP ms  LCP max  LCP element     bytes  files');
for (const r of rows) {
  console.log(
    [
      r.label.padEnd(15),
      r.viewport.padEnd(10),
      pad(r.load.toFixed(1), 8),
      pad(r.lcp.toFixed(1), 8),
      pad(r.lcpMax.toFixed(1), 8),
      ' ' + r.lcpElement.padEnd(13),
      pad(r.bytes, 8),
      pad(r.files, 6),
    ].join(' '),
  );
}

console.log('\nfile sizes');
for (const name of ['index.html', 'finder.css', 'finder.js', 'favicon.svg', 'assets/tarvik-default.webp', 'assets/tarvik-wordmark.webp', 'fonts/outfit-latin.woff2']) {
  console.log(`${name.padEnd(30)} ${pad(fs.statSync(lib.siteFile(name)).size, 9)}`);
}
const scene = fs.statSync(path.join(lib.SITE_DIR, 'assets/tarvik-default.webp')).size;
const worstLcp = Math.max(...rows.filter((r) => r.label === rows[0].label).map((r) => r.lcp));
console.log(`\ngoals: LCP < 300 ms: ${worstLcp < 300 ? 'met' : 'MISSED'} (${worstLcp.toFixed(1)} ms); scene < 600 KB: ${scene < 600 * 1024 ? 'met' : 'MISSED'} (${scene} bytes)`);
