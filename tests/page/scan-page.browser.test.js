'use strict';
// The LAN scan page against a scripted scan endpoint: the page served under a
// private path on 127.0.0.1 by a stand-in host, its api/find and api/find-full
// streams written line by line by each test.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const { siteSuite } = require('./lib/suite');
const { streamLines, heldStream } = require('./fixtures/site-server');
const {
  browserSkipReason, record, progress, found, done, failed, snapshot, pollUntil, assertAccessible,
} = require('./fixtures/page-tools');

const SCAN_WAIT = 'This may take a few minutes. Pylos appear as they\u2019re found.';
const WIDE_WAIT = 'Searching the wider connected network, up to /16. Nearby addresses are checked first; this can take several minutes.';
const FAILED = 'The scan couldn\u2019t finish';
const MINUTE = 60 * 1000;

const ready = record(20);
const setup = record(21, { status: 'needs_setup', preferred_scheme: 'http', http_port: 8080 });
const repair = record(22, { status: 'needs_console_repair' });

describe('LAN scan page', { skip: browserSkipReason() }, () => {
  const { server, open } = siteSuite();

  const settled = (page) =>
    page.waitForFunction(() => document.getElementById('results-region').getAttribute('aria-busy') === 'false' &&
      !document.getElementById('find-button').disabled);

  it('scans at once, grows cards while progress runs, and ends with the count line', async () => {
    const stream = heldStream();
    server.answer('scan', stream.handler);
    const { page } = await open();
    await page.goto(server.lanURL);
    const scan = await stream.ready;

    let view = await snapshot(page);
    assert.deepEqual(
      [view.title, view.description, view.look, view.actionsShown, view.busy, view.findDisabled, view.label],
      ['Finding Tarvik Pylos...', SCAN_WAIT, 'is-loading', false, 'true', true, 'Looking\u2026']);
    assert.equal(view.announcement, `Finding Tarvik Pylos.... ${SCAN_WAIT}`);

    const request = server.requests[0];
    assert.equal(request.method, 'GET');
    assert.equal(request.url, '/lan-finder/' + '0123456789abcdef'.repeat(3) + '/api/find');
    assert.equal(request.headers['sec-fetch-site'], 'same-origin');
    assert.equal(request.headers['cache-control'], 'no-cache');
    assert.equal(request.headers.referer, undefined);
    assert.equal(request.headers.cookie, undefined);

    scan.write(progress(0, 4064));
    scan.write(found(ready, 1, 4064));
    await page.waitForSelector('.device-card');
    view = await snapshot(page);
    assert.deepEqual([view.cards, view.count, view.description, view.look], [['Pylo 20'], '1 Pylo found', SCAN_WAIT, 'is-loading']);
    assert.equal(view.announcement, '1 Pylo found. Still searching.');
    await assertAccessible(page, 'searching with results');

    scan.write(progress(1234, 4064));
    await page.waitForFunction(() => document.getElementById('state-description').textContent.startsWith('1,234'));
    assert.equal((await snapshot(page)).description, `1,234 of 4,064 addresses checked. ${SCAN_WAIT}`);
    assert.equal((await snapshot(page)).announcement, '1 Pylo found. Still searching.', 'progress is not announced');

    scan.write(found(setup, 1300, 4064) + found(ready, 1301, 4064) + found(repair, 1302, 4064));
    await page.waitForFunction(() => document.querySelectorAll('.device-card').length === 3);
    view = await snapshot(page);
    assert.deepEqual([view.cards, view.count], [['Pylo 20', 'Pylo 21', 'Pylo 22'], '3 Pylos found']);

    scan.write(done(4064));
    scan.end();
    await settled(page);
    view = await snapshot(page);
    assert.deepEqual(
      [view.panelShown, view.count, view.label, view.actionsShown, view.wideShown, view.downloadsShown, view.busy],
      [false, '3 Pylos found', 'Find again', true, true, false, 'false']);
    assert.equal(view.announcement, 'Search complete. 3 Pylos found');
    await assertAccessible(page, 'found');
  });

  it('shows a progress bar that follows checked and total, only while a scan with a known total runs', async () => {
    const bar = () => snapshot(page).then((view) => view.bar);
    const barIs = (value, max) => page.waitForFunction(([v, m]) => {
      const el = document.getElementById('scan-progress');
      return !el.hidden && el.value === v && el.max === m;
    }, [value, max]);
    let stream = heldStream();
    server.answer('scan', stream.handler);
    const { page } = await open();
    await page.goto(server.lanURL);
    let scan = await stream.ready;
    assert.equal(await bar(), null, 'no bar before the first total');

    scan.write(progress(0, 4064));
    await barIs(0, 4064);
    const seen = await page.$eval('#scan-progress', (el) => ({
      hiddenFromAT: el.getAttribute('aria-hidden'),
      inLiveRegion: Boolean(el.closest('[aria-live], [role="status"]')),
      inPanel: el.closest('.state-panel') === document.getElementById('state-panel'),
      indeterminate: el.matches(':indeterminate'),
      wide: el.getBoundingClientRect().width > 200,
    }));
    assert.deepEqual(seen, { hiddenFromAT: 'true', inLiveRegion: false, inPanel: true, indeterminate: false, wide: true });
    assert.equal((await snapshot(page)).description, SCAN_WAIT, 'the text waits for the first checked address');

    scan.write(found(ready, 3, 4064));
    scan.write(progress(1234, 4064));
    await barIs(1234, 4064);
    assert.match((await snapshot(page)).description, /^1,234 of 4,064 /);
    await assertAccessible(page, 'scanning with the progress bar');
    scan.write(done(4064));
    await barIs(4064, 4064);
    scan.end();
    await settled(page);
    assert.equal(await bar(), null, 'gone once the scan is done');

    // A new scan starts from nothing, not from the last one's figures; a failure hides the bar.
    stream = heldStream();
    server.answer('scan', stream.handler);
    await page.click('#find-button');
    scan = await stream.ready;
    assert.equal(await bar(), null, 'no bar before the new scan\'s total');
    scan.write(progress(0, 254) + found(ready, 5) + progress(20, 254));
    await barIs(20, 254);
    scan.cut();
    await settled(page);
    let view = await snapshot(page);
    assert.deepEqual([view.bar, view.look, view.count], [null, 'is-error', '1 Pylo found']);
    await assertAccessible(page, 'failed with cards, bar gone');

    stream = heldStream();
    server.answer('scan-wide', stream.handler);
    await page.click('#find-wide-button');
    scan = await stream.ready;
    assert.equal(await bar(), null);
    scan.write(progress(0, 65534) + progress(40000, 65534));
    await barIs(40000, 65534);
    scan.write(failed('Wider scanning is unavailable in this Finder.'));
    await settled(page);
    view = await snapshot(page);
    assert.deepEqual([view.bar, view.description], [null, 'Wider scanning is unavailable in this Finder.']);
  });

  it('builds each kind of card', async () => {
    server.answer('scan', streamLines([progress(0, 254), found(ready), found(setup), found(repair), done(254)]));
    const { page } = await open();
    await page.goto(server.lanURL);
    await settled(page);
    const cards = await page.$$eval('.device-card', (nodes) => nodes.map((card) => ({
      top: card.firstElementChild.className,
      icon: card.querySelector('.device-top > .device-icon')?.getAttribute('aria-hidden'),
      iconPaths: card.querySelectorAll('.device-icon svg path').length,
      nameLink: (() => {
        const a = card.querySelector('.device-heading h3.device-name a');
        return a ? [a.className, a.getAttribute('href'), a.target, a.rel, a.textContent] : null;
      })(),
      name: card.querySelector('.device-name').textContent,
      status: card.querySelector('.device-status')?.textContent ?? null,
      open: (() => {
        const a = card.querySelector('a.button-open');
        return a ? [a.getAttribute('href'), a.target, a.rel, a.getAttribute('aria-label'), a.textContent, a.querySelectorAll('svg').length] : null;
      })(),
      links: card.querySelectorAll('a').length,
      children: [...card.children].map((c) => c.className),
      address: card.querySelector('.device-address-row > p.device-address').textContent,
      copy: (() => {
        const b = card.querySelector('.device-address-row > button.copy-button');
        return [b.type, b.getAttribute('aria-label'), b.querySelector('span').textContent, b.querySelectorAll('svg').length];
      })(),
    })));

    assert.deepEqual(cards[0], {
      top: 'device-top', icon: 'true', iconPaths: 3,
      nameLink: ['', 'https://192.168.1.20/', '_blank', 'noopener noreferrer', 'Pylo 20'],
      name: 'Pylo 20', status: null,
      open: ['https://192.168.1.20/', '_blank', 'noopener noreferrer', 'Open Pylo 20 at 192.168.1.20 in a new tab', 'Open', 1],
      links: 2, children: ['device-top', 'button-open', 'device-address-row'],
      address: '192.168.1.20', copy: ['button', 'Copy IP address 192.168.1.20', 'Copy IP', 1],
    });
    assert.deepEqual(
      [cards[1].status, cards[1].open, cards[1].children],
      ['Ready to set up. The one-time setup code is shown on the Pylo\u2019s own console.',
        ['http://192.168.1.21:8080/', '_blank', 'noopener noreferrer', 'Set up Pylo 21 at 192.168.1.21 in a new tab', 'Set up', 0],
        ['device-top', 'device-status', 'button-open', 'device-address-row']]);
    assert.deepEqual(
      [cards[2].nameLink, cards[2].open, cards[2].links, cards[2].name, cards[2].status, cards[2].address, cards[2].children],
      [null, null, 0, 'Pylo 22',
        'Possible Pylo: management access policy needs repair at its console. Identity could not be verified.',
        '192.168.1.22', ['device-top', 'device-status', 'device-address-row']]);
  });

  it('reaches every control by keyboard', async () => {
    server.answer('scan', streamLines([progress(0, 254), found(ready), found(repair), done(254)]));
    const { page } = await open();
    await page.goto(server.lanURL);
    await settled(page);
    const reached = [];
    for (let i = 0; i < 6; i += 1) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => {
        const el = document.activeElement;
        return el.id || el.getAttribute('aria-label') || el.textContent;
      }));
    }
    assert.deepEqual(reached, [
      'Pylo 20', 'Open Pylo 20 at 192.168.1.20 in a new tab', 'Copy IP address 192.168.1.20',
      'Copy IP address 192.168.1.22', 'find-button', 'find-wide-button',
    ]);
    // Enter on the focused wide button starts the wide scan.
    const stream = heldStream();
    server.answer('scan-wide', stream.handler);
    await page.keyboard.press('Enter');
    (await stream.ready).end();
    await settled(page);
    assert.equal(server.requests.at(-1).api, 'scan-wide');
  });

  it('ends without devices as None found, and a click scans again with the actions held', async () => {
    server.answer('scan', streamLines([progress(0, 254), progress(254, 254), done(254)]));
    const { page } = await open();
    await page.goto(server.lanURL);
    await settled(page);
    let view = await snapshot(page);
    assert.deepEqual([view.title, view.description, view.look, view.label, view.wideShown],
      ['No Pylos found', 'Check that your Pylo is on and connected to this network.', '', 'Try again', true]);
    assert.equal(view.announcement, 'No Pylos found. Check that your Pylo is on and connected to this network.');
    await assertAccessible(page, 'none found');

    const stream = heldStream();
    server.answer('scan', stream.handler);
    await page.click('#find-button');
    const scan = await stream.ready;
    view = await snapshot(page);
    assert.deepEqual([view.actionsShown, view.findDisabled, view.wideDisabled, view.label, view.busy, view.look],
      [true, true, true, 'Looking\u2026', 'true', 'is-loading']);
    await assertAccessible(page, 'searching after a click');

    // No second request while one runs: not from the main button, nor from the wide
    // one even if it were somehow enabled, since the main button's state decides.
    await page.click('#find-button', { force: true });
    await page.$eval('#find-wide-button', (b) => { b.disabled = false; b.click(); });
    await page.waitForTimeout(200);
    assert.equal(server.requests.length, 2);

    scan.write(progress(0, 254) + done(254));
    scan.end();
    await settled(page);
    assert.equal((await snapshot(page)).label, 'Try again');
  });

  it('scans wider on request, accepting the wide total', async () => {
    server.answer('scan', streamLines([progress(0, 254), done(254)]));
    const stream = heldStream();
    server.answer('scan-wide', stream.handler);
    const { page } = await open();
    await page.goto(server.lanURL);
    await settled(page);
    await page.click('#find-wide-button');
    const scan = await stream.ready;
    assert.equal(server.requests.at(-1).url, '/lan-finder/' + '0123456789abcdef'.repeat(3) + '/api/find-full');
    assert.equal((await snapshot(page)).description, WIDE_WAIT);
    scan.write(progress(0, 65534) + found(ready, 300, 65534) + progress(40000, 65534));
    await page.waitForFunction(() => document.getElementById('state-description').textContent.startsWith('40,000'));
    scan.write(done(65534));
    scan.end();
    await settled(page);
    const view = await snapshot(page);
    assert.deepEqual([view.panelShown, view.count, view.label], [false, '1 Pylo found', 'Find again']);
  });

  const failures = [
    ['a refusal while another scan runs', (req, res) => {
      res.writeHead(409, { 'Content-Type': 'text/plain; charset=utf-8' }).end('Finder is already scanning\n');
    }, 'Try scanning again.'],
    ['an error event', streamLines([failed('Wider scanning is unavailable in this Finder.')]), 'Wider scanning is unavailable in this Finder.'],
    ['an error event without words', streamLines([progress(0, 254), failed('  ')]), 'Try scanning again.'],
    ['a stream of the wrong type', streamLines([done(1)], { type: 'application/json' }), 'Try scanning again.'],
    ['a normal scan announcing 4065 addresses', streamLines([progress(0, 4065)]), 'Try scanning again.'],
    ['a stream that ends early', streamLines([progress(0, 254), progress(10, 254)]), 'Try scanning again.'],
    ['a redirect', (req, res) => res.writeHead(302, { Location: '/elsewhere' }).end(), 'Try scanning again.'],
    ['a connection cut before any answer', (req) => req.socket.destroy(), 'Try scanning again.'],
  ];
  for (const [name, handler, description] of failures) {
    it(`fails the scan on ${name}`, async () => {
      server.answer('scan', handler);
      const { page } = await open();
      await page.goto(server.lanURL);
      await settled(page);
      const view = await snapshot(page);
      assert.deepEqual([view.title, view.description, view.look, view.cards, view.count, view.label, view.wideShown, view.bar],
        [FAILED, description, 'is-error', [], null, 'Try again', true, null]);
      assert.equal(view.announcement, `${FAILED}. ${description}`);
      await assertAccessible(page, `failed on ${name}`);
    });
  }

  it('keeps the cards of a stream cut mid-scan', async () => {
    const stream = heldStream();
    server.answer('scan', stream.handler);
    const { page } = await open();
    await page.goto(server.lanURL);
    const scan = await stream.ready;
    scan.write(progress(0, 254) + found(ready, 5) + found(setup, 9) + progress(20, 254));
    await page.waitForFunction(() => document.querySelectorAll('.device-card').length === 2);
    scan.cut();
    await settled(page);
    const view = await snapshot(page);
    assert.deepEqual([view.panelShown, view.title, view.description, view.look, view.cards, view.count, view.label],
      [true, FAILED, 'Try scanning again.', 'is-error', ['Pylo 20', 'Pylo 21'], '2 Pylos found', 'Find again']);
    assert.equal(view.announcement, `${FAILED}. 2 Pylos found`);
    await assertAccessible(page, 'failed with devices');
  });

  // Init scripts that take the clipboard or the copy command away, as browsers may.
  const REFUSE_CLIPBOARD = `navigator.clipboard.writeText = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));`;
  const NO_CLIPBOARD = `Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });`;
  const RECORD_COMMAND = (result) => `
    window.copyCommands = [];
    document.execCommand = function (name) {
      const el = document.activeElement;
      window.copyCommands.push({ name, tag: el.tagName, className: el.className, value: el.value, readOnly: el.readOnly,
        label: el.getAttribute('aria-label'), selected: el.value.slice(el.selectionStart, el.selectionEnd) });
      ${result === 'throw' ? "throw new Error('no copy');" : `return ${result};`}
    };`;
  const copyCases = [
    ['with clipboard permission', [], 'Copied', 0],
    ['when the clipboard refuses, through the copy command', [REFUSE_CLIPBOARD, RECORD_COMMAND(true)], 'Copied', 1],
    ['without a clipboard, through the copy command', [NO_CLIPBOARD, RECORD_COMMAND(true)], 'Copied', 1],
    ['when neither works', [REFUSE_CLIPBOARD, RECORD_COMMAND(false)], 'Copy unavailable', 1],
    ['when the copy command throws', [NO_CLIPBOARD, RECORD_COMMAND('throw')], 'Copy unavailable', 1],
  ];
  for (const [name, scripts, label, commands] of copyCases) {
    it(`copies the address ${name}`, async () => {
      server.answer('scan', streamLines([progress(0, 254), found(ready), found(setup), done(254)]));
      const { page, context } = await open();
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
      for (const script of scripts) await page.addInitScript(script);
      await page.clock.install();
      await page.goto(server.lanURL);
      await settled(page);
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      // A raw click: the actionability checks of a locator click wait for frames that a paused clock withholds.
      const button = page.locator('.copy-button').first();
      const box = await button.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await pollUntil(page, (text) => document.querySelector('.copy-button span').textContent === text, label);
      const state = await page.evaluate(() => ({
        labels: [...document.querySelectorAll('.copy-button span')].map((s) => s.textContent),
        focused: document.activeElement.getAttribute('aria-label'),
        buffers: document.querySelectorAll('textarea').length,
        announcement: document.getElementById('status-announcement').textContent,
        commands: window.copyCommands ?? [],
      }));
      assert.deepEqual(state.labels, [label, 'Copy IP']);
      assert.equal(state.focused, 'Copy IP address 192.168.1.20');
      assert.equal(state.buffers, 0, 'the copy buffer is gone');
      assert.equal(state.announcement, label === 'Copied' ? 'Copied 192.168.1.20'
        : 'Copy is unavailable. The device address is 192.168.1.20');
      assert.equal(state.commands.length, commands);
      for (const command of state.commands) {
        assert.deepEqual(command, { name: 'copy', tag: 'TEXTAREA', className: 'copy-buffer', value: '192.168.1.20',
          readOnly: true, label: 'Device IP address', selected: '192.168.1.20' });
      }
      if (commands === 0) assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '192.168.1.20');

      const firstLabel = () => page.evaluate(() => document.querySelector('.copy-button span').textContent);
      await page.clock.runFor(2199);
      assert.equal(await firstLabel(), label);
      await page.clock.runFor(1);
      assert.equal(await firstLabel(), 'Copy IP');
      // Checked once the label is back: while it reads "Copied" the button's fixed name
      // differs from its words for 2.2 s, and the live region has said the outcome.
      await page.clock.resume();
      await assertAccessible(page, `after a copy ${name}`);
    });
  }

  it('leaves a copy label alone once a new search has removed its card', async () => {
    server.answer('scan', streamLines([progress(0, 254), found(ready), done(254)]));
    const { page, context } = await open();
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
    await page.clock.install();
    await page.goto(server.lanURL);
    await settled(page);
    await page.click('.copy-button');
    await page.waitForFunction(() => document.querySelector('.copy-button span').textContent === 'Copied');
    await page.evaluate(() => { window.oldLabel = document.querySelector('.copy-button span'); });
    await page.click('#find-button');
    await settled(page);
    await page.clock.runFor(2200);
    assert.equal(await page.evaluate(() => [window.oldLabel.isConnected, window.oldLabel.textContent].join(' ')), 'false Copied');
    assert.equal(await page.locator('.copy-button span').textContent(), 'Copy IP');
  });

  it('aborts a normal scan after 3 minutes and a wide one after 30', async () => {
    const { page } = await open();
    await page.clock.install();
    const normal = heldStream();
    server.answer('scan', normal.handler);
    await page.goto(server.lanURL);
    const first = await normal.ready;
    first.write(progress(0, 254));
    await page.clock.runFor(3 * MINUTE - 1000);
    assert.equal((await snapshot(page)).look, 'is-loading');
    await page.clock.runFor(1000);
    await first.closed;
    await settled(page);
    assert.deepEqual([(await snapshot(page)).title, (await snapshot(page)).description], [FAILED, 'Try scanning again.']);

    const wide = heldStream();
    server.answer('scan-wide', wide.handler);
    await page.click('#find-wide-button');
    const second = await wide.ready;
    second.write(progress(0, 65534));
    await page.clock.runFor(16 * MINUTE);
    second.write(progress(30000, 65534));
    await page.waitForFunction(() => document.getElementById('state-description').textContent.startsWith('30,000'));
    assert.equal((await snapshot(page)).look, 'is-loading', 'a wide scan still runs after 16 minutes');
    await page.clock.runFor(14 * MINUTE);
    await second.closed;
    await settled(page);
    assert.deepEqual([(await snapshot(page)).title, (await snapshot(page)).description], [FAILED, 'Try scanning again.']);
  });
});
