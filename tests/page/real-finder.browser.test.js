'use strict';
// The LAN scan page served by the real finder, scanning inside network
// namespaces made here: the finder's namespace holds one end of a veth pair
// (10.96.x.1/24), the other namespace three fake devices on the far end
// (.20 ready, .21 needing set-up, .22 needing console repair) and silence
// everywhere else. Chromium runs inside the finder's namespace, so the page
// and its scan never touch the machine's own networks. Needs root.

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { launchBrowser, findChromium } = require('./lib/browser');
const { browserSkipReason, snapshot, assertAccessible } = require('./fixtures/page-tools');
const { watchedTabs } = require('./lib/tabs');

const FAILED = 'The scan couldn\u2019t finish';
const SCAN_BOUND_MS = 60000;

function skipReason() {
  const browser = browserSkipReason();
  if (browser) return browser;
  const binary = process.env.LF_BINARY;
  if (!binary || !fs.existsSync(binary)) return 'LF_BINARY does not name the lan-finder binary';
  if (process.getuid?.() !== 0) return 'making network namespaces needs root';
  try {
    execFileSync('ip', ['-V'], { stdio: 'ignore' });
    execFileSync('python3', ['--version'], { stdio: 'ignore' });
  } catch {
    return 'the ip tool or python3 is missing';
  }
  return false;
}

const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });

/**
 * Two namespaces joined by a veth pair, with the fake devices on the far side,
 * and a scratch folder; removed by `remove()`, which also runs at exit, so a
 * failed set-up leaves nothing behind either.
 */
function makeLab() {
  const id = crypto.randomBytes(4).toString('hex');
  const lab = { finderNs: `lf-pf${id}`, deviceNs: `lf-pd${id}`, link: `lf-pa${id}`, made: [], children: [] };
  lab.work = fs.mkdtempSync(path.join(os.tmpdir(), 'lf-page-'));
  const subnet = `10.96.${crypto.randomInt(1, 254)}`;
  lab.subnet = subnet;
  lab.remove = () => {
    for (const child of lab.children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    for (const ns of lab.made) {
      try {
        ip('netns', 'del', ns);
      } catch {
        // already gone
      }
    }
    lab.made = [];
    fs.rmSync(lab.work, { recursive: true, force: true });
  };
  process.on('exit', lab.remove);
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.once(signal, () => {
      lab.remove();
      process.exit(1);
    });
  }
  for (const ns of [lab.finderNs, lab.deviceNs]) {
    ip('netns', 'add', ns);
    lab.made.push(ns);
    ip('-n', ns, 'link', 'set', 'lo', 'up');
  }
  ip('link', 'add', lab.link, 'type', 'veth', 'peer', 'name', `lf-pb${id}`);
  ip('link', 'set', lab.link, 'netns', lab.finderNs);
  ip('link', 'set', `lf-pb${id}`, 'netns', lab.deviceNs);
  ip('-n', lab.finderNs, 'addr', 'add', `${subnet}.1/24`, 'dev', lab.link);
  for (const n of [20, 21, 22]) ip('-n', lab.deviceNs, 'addr', 'add', `${subnet}.${n}/24`, 'dev', `lf-pb${id}`);
  ip('-n', lab.finderNs, 'link', 'set', lab.link, 'up');
  ip('-n', lab.deviceNs, 'link', 'set', `lf-pb${id}`, 'up');
  return lab;
}

/** Runs `argv` inside `ns` and resolves once `ready(stdout)` holds; the child is killed with the lab. */
function startIn(lab, ns, argv, ready) {
  return new Promise((resolve, reject) => {
    const child = spawn('ip', ['netns', 'exec', ns, ...argv], { stdio: ['ignore', 'pipe', 'pipe'] });
    lab.children.push(child);
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`${argv[0]} did not start: ${err}`)), 15000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const value = ready(out);
      if (value) {
        clearTimeout(timer);
        resolve({ child, value });
      }
    });
    child.stderr.on('data', (chunk) => (err += chunk));
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${argv[0]} exited (${code}): ${err}`));
    });
  });
}

describe('LAN scan page on the real finder', { skip: skipReason() }, () => {
  let lab;
  let browser;
  let finder;
  const tabs = watchedTabs();

  const settled = (page) =>
    page.waitForFunction(() => document.getElementById('results-region').getAttribute('aria-busy') === 'false' &&
      document.getElementById('find-button-label').textContent !== 'Looking\u2026', null, { timeout: SCAN_BOUND_MS });

  async function startFinder() {
    const started = await startIn(lab, lab.finderNs, [process.env.LF_BINARY, '-interface', lab.link, '--no-browser'],
      (out) => out.split('\n').length > 2 && out.split('\n')[1].trim());
    return { child: started.child, url: started.value };
  }

  before(async () => {
    lab = makeLab();
    // The same fake devices as the end-to-end scan tests (see their module's docstring for the world syntax).
    const fake = path.join(__dirname, '..', 'e2e', 'lib', 'fake_devices.py');
    const device = (n, kind, fields = {}) => `${lab.subnet}.${n}=${JSON.stringify({ kind, ...fields })}`;
    await startIn(lab, lab.deviceNs,
      ['python3', fake, device(20, 'ready', { name: 'Pylo 20' }), device(21, 'setup', { name: 'Pylo 21' }), device(22, 'policy')],
      (out) => out.includes('ready'));
    finder = await startFinder();
    // Chromium itself runs in the finder's namespace, where 127.0.0.1 is the finder's loopback.
    const wrapper = path.join(lab.work, 'chromium-in-namespace');
    fs.writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec ${lab.finderNs} ${findChromium()} "$@"\n`, { mode: 0o755 });
    browser = await launchBrowser({ executablePath: wrapper });
  });
  after(async () => {
    await browser?.close();
    lab?.remove();
  });
  afterEach(async () => {
    await tabs.closeAll();
  });

  const open = () => tabs.open(browser);

  it('scans by itself, shows cards while progress runs, and refuses a second tab meanwhile', async () => {
    const { page } = await open();
    await page.goto(finder.url);
    await page.waitForSelector('.device-card', { timeout: SCAN_BOUND_MS });
    let view = await snapshot(page);
    assert.equal(view.look, 'is-loading', 'the first card shows while the scan still runs');
    assert.equal(view.busy, 'true');

    const second = await open();
    await second.page.goto(finder.url);
    await settled(second.page);
    const refused = await snapshot(second.page);
    assert.deepEqual([refused.title, refused.description, refused.look, refused.label], [FAILED, 'Try scanning again.', 'is-error', 'Try again']);

    await settled(page);
    view = await snapshot(page);
    assert.deepEqual([view.panelShown, view.cards.sort(), view.count, view.label, view.wideShown],
      [false, ['Possible Tarvik Pylo', 'Pylo 20', 'Pylo 21'], '3 Pylos found', 'Find again', true]);
    assert.equal(view.announcement, 'Search complete. 3 Pylos found');
    const kinds = await page.$$eval('.device-card', (cards) => cards.map((card) => [
      card.querySelector('.device-address').textContent.split('.').pop(),
      card.querySelectorAll('a').length,
      card.querySelector('.button-open')?.textContent ?? null,
    ]));
    assert.deepEqual(kinds.sort(), [['20', 2, 'Open'], ['21', 2, 'Set up'], ['22', 0, null]]);
    await assertAccessible(page, 'found on the real finder');
  });

  it('finds again and searches the wider network', async () => {
    const { page } = await open();
    await page.goto(finder.url);
    await settled(page);
    await page.click('#find-button');
    await settled(page);
    assert.equal((await snapshot(page)).count, '3 Pylos found');
    await page.click('#find-wide-button');
    await page.waitForFunction(() => document.getElementById('state-description').textContent.startsWith('Searching the wider'));
    await settled(page);
    const view = await snapshot(page);
    assert.deepEqual([view.panelShown, view.count, view.label], [false, '3 Pylos found', 'Find again']);
  });

  it('keeps the cards when the finder stops mid-scan', async () => {
    const { page } = await open();
    await page.goto(finder.url);
    await page.waitForSelector('.device-card', { timeout: SCAN_BOUND_MS });
    assert.equal((await snapshot(page)).look, 'is-loading');
    const exited = new Promise((resolve) => finder.child.once('exit', resolve));
    finder.child.kill('SIGINT');
    await exited;
    await settled(page);
    const view = await snapshot(page);
    assert.deepEqual([view.title, view.description, view.look, view.label], [FAILED, 'Try scanning again.', 'is-error', 'Find again']);
    assert.ok(view.cards.length >= 1 && view.count !== null);
    await assertAccessible(page, 'stopped mid-scan');
  });
});
