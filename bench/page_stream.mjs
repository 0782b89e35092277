// The LAN scan page handling a full normal scan: 4064 progress events and 100
// devices streamed by a stand-in scan endpoint on loopback, in headless
// chromium. Reports the main thread's time while the stream runs, from the
// moment the request arrives until the page has settled: script and garbage
// collection from a sampled CPU profile (100 us), style, layout and all tasks
// from Chromium's Performance metrics, and the JS heap after a forced
// collection. Medians over several runs.
//
//   node bench/page_stream.mjs [runs]
//
// Two ways of writing the same events: one event per write with a turn of the
// event loop between writes (as the finder flushes each event), and the whole
// stream in one write. Goals: script time under 200 ms, heap under 10 MB.

import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { launchBrowser, findChromium } = require('../tests/page/lib/browser.js');
const { startSiteServer, heldStream } = require('../tests/page/fixtures/site-server.js');
const { record, progress, found, done } = require('../tests/page/fixtures/page-tools.js');

const RUNS = Number(process.argv[2] || 5);
const TOTAL = 4064;
const DEVICES = 100;

function scanLines() {
  const lines = [];
  const every = Math.floor(TOTAL / DEVICES);
  let devices = 0;
  for (let checked = 0; checked < TOTAL; checked += 1) {
    lines.push(progress(checked, TOTAL));
    if (checked % every === every - 1 && devices < DEVICES) {
      devices += 1;
      lines.push(found(record(devices, { addresses: [`10.0.${devices}.2`] }), checked + 1, TOTAL));
    }
  }
  lines.push(done(TOTAL));
  return lines;
}

const turn = () => new Promise((resolve) => setImmediate(resolve));

async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.map(({ name, value }) => [name, value]));
}

async function runOnce(browser, server, lines, oneWrite) {
  const stream = heldStream();
  server.reset();
  server.answer('scan', stream.handler);
  const context = await browser.newContext();
  await context.route('**/*', (route) => route.continue()); // reach the stand-in, not the helper's fake scan
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(server.lanURL);
  const scan = await stream.ready;
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  const before = await metrics(cdp);
  const started = performance.now();
  if (oneWrite) {
    scan.write(lines.join(''));
  } else {
    for (const line of lines) {
      scan.write(line);
      await turn();
    }
  }
  scan.end();
  await page.waitForFunction(() => document.getElementById('results-region').getAttribute('aria-busy') === 'false',
    null, { timeout: 60000 });
  const wall = performance.now() - started;
  const after = await metrics(cdp);
  const { profile } = await cdp.send('Profiler.stop');
  const cards = await page.evaluate(() => document.querySelectorAll('.device-card').length);
  if (cards !== DEVICES) throw new Error(`expected ${DEVICES} cards, saw ${cards}`);
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = (await metrics(cdp)).JSHeapUsedSize;
  await context.close();
  const ms = (name) => (after[name] - before[name]) * 1000;
  const sampled = profileTimes(profile);
  return { script: sampled.script, gc: sampled.gc, style: ms('RecalcStyleDuration'), layout: ms('LayoutDuration'),
    task: ms('TaskDuration'), wall, heap: heap / (1024 * 1024) };
}

// Self time of the sampled profile, split into our script, garbage collection and the rest.
function profileTimes(profile) {
  const kind = new Map(profile.nodes.map((node) => [node.id, node.callFrame.functionName]));
  const totals = { script: 0, gc: 0 };
  for (let i = 0; i < profile.samples.length; i += 1) {
    const name = kind.get(profile.samples[i]);
    const ms = (profile.timeDeltas[i + 1] ?? 0) / 1000;
    if (name === '(garbage collector)') totals.gc += ms;
    else if (name !== '(idle)' && name !== '(program)' && name !== '(root)') totals.script += ms;
  }
  return totals;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

if (!findChromium()) {
  console.log('skipped: no chromium on PATH');
  process.exit(0);
}

const server = await startSiteServer();
const browser = await launchBrowser();
try {
  const lines = scanLines();
  const bytes = lines.reduce((sum, line) => sum + Buffer.byteLength(line), 0);
  console.log(`LAN scan page, ${TOTAL} progress events and ${DEVICES} devices (${lines.length} lines, ${bytes} bytes), median of ${RUNS} runs`);
  console.log('| writing | script ms | GC ms | style ms | layout ms | main-thread tasks ms | wall ms | JS heap after MB |');
  console.log('|---|---:|---:|---:|---:|---:|---:|---:|');
  for (const [name, oneWrite] of [['one event per write', false], ['whole stream at once', true]]) {
    const runs = [];
    for (let i = 0; i < RUNS; i += 1) runs.push(await runOnce(browser, server, lines, oneWrite));
    const m = (key) => median(runs.map((r) => r[key])).toFixed(1);
    console.log(`| ${name} | ${m('script')} | ${m('gc')} | ${m('style')} | ${m('layout')} | ${m('task')} | ${m('wall')} | ${m('heap')} |`);
  }
  console.log('Goals: script time under 200 ms, heap under 10 MB.');
} finally {
  await browser.close();
  await server.stop();
}
