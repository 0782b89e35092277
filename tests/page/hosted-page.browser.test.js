'use strict';
// The same page hosted elsewhere: as a local finder page at /find, asking its
// host's /api/find once; and as a remote page (a host name that Chromium maps
// to loopback), offering the downloads without any request.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const { siteSuite } = require('./lib/suite');
const { browserSkipReason, record, snapshot, assertAccessible, pollUntil } = require('./fixtures/page-tools');

const REMOTE_HOST = 'find.example.test';
const CONNECT_FAILED = ['Couldn\u2019t connect to your Pylo',
  'Check it\u2019s on the same network. Your Pylo may need an update before it can be found here.'];
const DOWNLOAD_TEXT = 'Download and run LAN Finder on this computer. It checks your current local /24 first and shows live responses. If needed, choose Search wider network to check the rest of your connected network, up to /16.';
const MISSING_NOTE = 'Some Pylos may be missing. Find again to refresh.';

function findAnswer(devices, status = 'complete', extra = {}) {
  return { schema: 1, product: 'tarvik-pylo-finder', discovery: { method: 'mdns', status }, devices, ...extra };
}

function json(value, { status = 200, type = 'application/json' } = {}) {
  const body = typeof value === 'string' ? value : JSON.stringify(value);
  return (req, res) => res.writeHead(status, { 'Content-Type': type }).end(body);
}

describe('page hosted elsewhere', { skip: browserSkipReason() }, () => {
  // Only the test's host name resolves; any other name fails before it reaches a network.
  const { server, open } = siteSuite({ remoteHost: REMOTE_HOST });

  const settled = (page) =>
    page.waitForFunction(() => document.getElementById('results-region').getAttribute('aria-busy') === 'false' &&
      !document.getElementById('find-button').disabled && document.getElementById('find-button-label').textContent !== 'Find');

  const answers = [
    ['a complete answer', json(findAnswer([record(20), record(21, { status: 'needs_setup' }), record(20, { name: 'Twin' })])),
      { cards: ['Pylo 20', 'Pylo 21'], count: '2 Pylos found', note: null }],
    ['a partial answer', json(findAnswer([record(20)], 'partial')),
      { cards: ['Pylo 20'], count: '1 Pylo found', note: MISSING_NOTE }],
    ['an answer with a skipped entry', json(findAnswer([record(20), record(21, { addresses: ['8.8.8.8'] })])),
      { cards: ['Pylo 20'], count: '1 Pylo found', note: MISSING_NOTE }],
  ];
  for (const [name, handler, expected] of answers) {
    it(`shows the cards of ${name} on a local finder page`, async () => {
      server.answer('find', handler);
      const { page } = await open();
      await page.goto(server.localURL);
      await settled(page);
      const view = await snapshot(page);
      assert.deepEqual(
        { cards: view.cards, count: view.count, note: view.note },
        expected);
      assert.deepEqual([view.panelShown, view.label, view.wideShown, view.downloadsShown, view.busy],
        [false, 'Find again', false, false, 'false']);
      assert.equal(view.announcement, `${expected.count}. Choose Open to go to a Tarvik Pylo.`);
      assert.equal(server.requests.length, 1);
      const request = server.requests[0];
      assert.deepEqual([request.method, request.url, request.headers['sec-fetch-site'], request.headers.referer],
        ['GET', '/api/find', 'same-origin', undefined]);
      await assertAccessible(page, `local page with ${name}`);
    });
  }

  const emptyAnswers = [
    ['an unavailable discovery', json(findAnswer([], 'unavailable')),
      ['Local discovery is unavailable', 'Your Pylo may need an update before it can be found here.', 'is-error']],
    ['only unusable entries', json(findAnswer([record(20, { preferred_scheme: 'ftp' })], 'partial')),
      ['Couldn\u2019t read these results', 'Try again to refresh the device list.', 'is-error']],
    ['no devices', json(findAnswer([])),
      ['No Pylos found', 'Check that your Pylo is on and connected to this network.', '']],
    ['a failing status', json(findAnswer([record(20)]), { status: 503 }), [...CONNECT_FAILED, 'is-error']],
    ['a body that is not JSON', json('{"schema":1,'), [...CONNECT_FAILED, 'is-error']],
    ['a schema given as text', json(findAnswer([record(20)], 'complete', { schema: '1' })), [...CONNECT_FAILED, 'is-error']],
    ['another discovery method', json({ ...findAnswer([record(20)]), discovery: { method: 'ssdp', status: 'complete' } }),
      [...CONNECT_FAILED, 'is-error']],
    ['a body over 256 KiB', json(JSON.stringify(findAnswer([record(20)])).padEnd(262145, ' ')), [...CONNECT_FAILED, 'is-error']],
    ['a redirect', (req, res) => res.writeHead(302, { Location: '/api/find' }).end(), [...CONNECT_FAILED, 'is-error']],
  ];
  for (const [name, handler, [title, description, look]] of emptyAnswers) {
    it(`ends a local finder page with ${name} as "${title}"`, async () => {
      server.answer('find', handler);
      const { page } = await open();
      await page.goto(server.localURL);
      await settled(page);
      const view = await snapshot(page);
      assert.deepEqual([view.title, view.description, view.look, view.cards, view.count, view.label, view.wideShown, view.downloadsShown],
        [title, description, look, [], null, 'Try again', false, false]);
      assert.equal(view.announcement, `${title}. ${description}`);
      await assertAccessible(page, `local page with ${name}`);
    });
  }

  it('asks again on a click, replaces the cards, and gives up after 20 seconds', async () => {
    server.answer('find', json(findAnswer([record(20), record(21)])));
    const { page } = await open();
    await page.clock.install();
    await page.goto(server.localURL + '/');
    await settled(page);
    assert.deepEqual((await snapshot(page)).cards, ['Pylo 20', 'Pylo 21']);

    server.answer('find', json(findAnswer([record(22)], 'partial')));
    await page.click('#find-button');
    await page.waitForFunction(() => document.querySelectorAll('.device-card').length === 1);
    await settled(page);
    let view = await snapshot(page);
    assert.deepEqual([view.cards, view.count, view.note], [['Pylo 22'], '1 Pylo found', MISSING_NOTE]);

    let answered;
    const asked = new Promise((resolve) => {
      server.answer('find', (req, res) => {
        answered = res;
        resolve();
      });
    });
    // From the click on the page's clock is paused: it moves only when the test
    // moves it, however slowly a loaded machine gets from one step to the next.
    // The pause lies ahead, as the clock refuses to go back to a time it has passed.
    const clicked = await page.evaluate(() => Date.now()) + 1000;
    await page.clock.pauseAt(clicked);
    await page.click('#find-button');
    await asked;
    view = await snapshot(page);
    assert.deepEqual([view.title, view.description, view.look, view.cards, view.note, view.label, view.actionsShown, view.findDisabled, view.bar],
      ['Finding Tarvik Pylos...', 'Looking for Pylos on your local network.', 'is-loading', [], null, 'Looking\u2026', true, true, null]);
    // axe-core waits on timers of its own, which a paused clock never fires (the
    // check would hang): it runs with the clock flowing, and the time it took counts.
    await page.clock.resume();
    await assertAccessible(page, 'local page searching');
    const paused = await page.evaluate(() => Date.now()) + 1000;
    await page.clock.pauseAt(paused);
    const left = 20000 - (paused - clicked);
    assert.ok(left > 1000, `the accessibility check took ${paused - clicked} ms of the 20 s`);
    await page.clock.runFor(left - 1);
    assert.equal((await snapshot(page)).look, 'is-loading');
    await page.clock.runFor(1);
    await pollUntil(page, () => document.getElementById('find-button-label').textContent === 'Try again');
    view = await snapshot(page);
    assert.deepEqual([view.title, view.description, view.label], [...CONNECT_FAILED, 'Try again']);
    answered.destroy();
  });

  const remotePages = [
    ['on a public host', () => `http://${REMOTE_HOST}:${server.port}/`],
    ['at /find on a public host', () => `http://${REMOTE_HOST}:${server.port}/find`],
    ['fetched as index.html under the private path', () => server.lanURL + 'index.html'],
  ];
  for (const [name, url] of remotePages) {
    it(`offers the downloads ${name}, without any request`, async () => {
      const { page } = await open();
      await page.goto(url());
      await page.waitForFunction(() => !document.getElementById('panel-actions').hidden);
      const view = await snapshot(page);
      assert.deepEqual(
        [view.title, view.description, view.look, view.findShown, view.wideShown, view.actionsShown, view.downloadsShown, view.cards],
        ['Find your Tarvik Pylo', DOWNLOAD_TEXT, '', false, false, true, true, []]);
      assert.equal(view.announcement, `Find your Tarvik Pylo. ${DOWNLOAD_TEXT}`);
      await page.waitForTimeout(300);
      assert.deepEqual(server.requests, [], 'a remote page asks nothing');
      await assertAccessible(page, `download offer ${name}`);
    });
  }

  it('shows the run note when the Windows download is chosen, and the download proceeds', async () => {
    const { page } = await open({ acceptDownloads: true });
    const fetched = [];
    await page.route(/^https:\/\/[^/]+\/tarvik-pylo-lan-finder-/, (route) => {
      fetched.push(route.request().url());
      return route.fulfill({ status: 200, headers: { 'Content-Type': 'application/octet-stream' }, body: 'MZ' });
    });
    await page.goto(`http://${REMOTE_HOST}:${server.port}/`);
    await page.waitForFunction(() => !document.getElementById('lan-downloads').hidden);
    const links = await page.$$eval('#lan-downloads a.lan-download', (as) => as.map((a) => [
      a.id, a.textContent, new URL(a.href).protocol, new URL(a.href).pathname, a.hasAttribute('download'), a.getAttribute('aria-controls'),
    ]));
    assert.deepEqual(links, [
      ['lan-windows', 'Download and Run LAN Finder (.exe, x64)', 'https:', '/tarvik-pylo-lan-finder-windows.exe', true, 'lan-run-note'],
      ['', 'Linux (x64)', 'https:', '/tarvik-pylo-lan-finder-linux.zip', true, null],
    ]);
    assert.equal(await page.$eval('#lan-run-note', (note) => note.hidden), true);

    const download = page.waitForEvent('download');
    await page.click('#lan-windows');
    await download;
    const note = await page.$eval('#lan-run-note', (n) => [n.hidden, n.getAttribute('role'), n.textContent]);
    assert.deepEqual(note, [false, 'status',
      'Open the downloaded .exe to start scanning. Finder will open in your browser.']);
    assert.equal(fetched.length, 1);
    await assertAccessible(page, 'run note');

    const second = page.waitForEvent('download');
    await page.click('#lan-downloads a:not(#lan-windows)');
    await second;
    assert.equal(fetched.length, 2);
  });
});
