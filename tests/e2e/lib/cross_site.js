'use strict';
// Chromium against the finder: the page's own fetch of its scan stream is
// served, while a fetch from another origin and a request under a foreign
// host name that resolves to 127.0.0.1 (DNS rebinding) are refused. What the
// finder answered is read from the browser's raw network events, which also
// report answers that CORS hides from the script.
//
// Env: FINDER_URL (the finder's address), EVIL_ORIGIN (another loopback
// origin serving a blank page), REBIND_NAME (a name mapped to 127.0.0.1).

const assert = require('node:assert/strict');
const path = require('node:path');
const { launchBrowser } = require(path.join(__dirname, '..', '..', 'page', 'lib', 'browser.js'));

const SCAN_PATH = /\/api\/find(-full)?(\?.*)?$/;

async function main() {
  const finderURL = new URL(process.env.FINDER_URL);
  const evil = process.env.EVIL_ORIGIN;
  const rebindName = process.env.REBIND_NAME;
  const browser = await launchBrowser({ args: [`--host-resolver-rules=MAP ${rebindName} 127.0.0.1`] });
  try {
    const context = await browser.newContext();
    await context.unroute(SCAN_PATH); // these requests must reach the real finder
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    const seen = new Map(); // request id -> { url, status, headers }
    cdp.on('Network.requestWillBeSent', (e) => seen.set(e.requestId, { url: e.request.url, ...seen.get(e.requestId) }));
    cdp.on('Network.requestWillBeSentExtraInfo', (e) =>
      seen.set(e.requestId, { ...seen.get(e.requestId), sent: e.headers }),
    );
    cdp.on('Network.responseReceivedExtraInfo', (e) =>
      seen.set(e.requestId, { ...seen.get(e.requestId), status: e.statusCode }),
    );
    // The raw events of one request arrive apart and may trail the script's own
    // result, so wait until as many answers as the caller expects have a status.
    const answersTo = async (url, expected) => {
      let hits = [];
      for (let i = 0; i < 50; i += 1) {
        hits = [...seen.values()].filter((s) => s.url === url && s.status);
        if (hits.length >= expected) break;
        await new Promise((r) => setTimeout(r, 100));
      }
      return hits;
    };
    const scanURL = new URL('api/find', finderURL).href;

    // The page itself: its fetch of the stream is served (status 200).
    await page.goto(finderURL.href);
    const own = await answersTo(scanURL, 1);
    assert.ok(own.length >= 1, 'the page made no scan request');
    assert.equal(own[0].status, 200, "the page's own scan request was refused");

    // Another origin on this computer: the request goes out, the finder refuses it.
    seen.clear();
    await page.goto(evil + '/');
    const script = await page.evaluate(async (url) => {
      const out = [];
      for (const init of [{}, { mode: 'no-cors' }, { credentials: 'include' }]) {
        try {
          const r = await fetch(url, init);
          out.push(r.type === 'opaque' ? 'opaque' : `read ${r.status}`);
        } catch (e) {
          out.push('blocked');
        }
      }
      return out;
    }, scanURL);
    assert.deepEqual(script, ['blocked', 'opaque', 'blocked'], 'a foreign page could read the stream');
    const foreign = await answersTo(scanURL, 3);
    assert.equal(foreign.length, 3, `expected three foreign requests, saw ${foreign.length}`);
    for (const hit of foreign) assert.equal(hit.status, 403, `a foreign fetch got ${hit.status}`);

    // DNS rebinding: the right port under a foreign name; no Origin or
    // Sec-Fetch-* header helps here, only the exact Host.
    seen.clear();
    const rebound = `http://${rebindName}:${finderURL.port}${finderURL.pathname}`;
    const nav = await page.goto(rebound);
    assert.equal(nav.status(), 404, 'the page was served under a foreign host name');
    const status = await page.evaluate(async (url) => (await fetch(url)).status, rebound + 'api/find');
    assert.equal(status, 404, 'the stream was served under a foreign host name');

    await context.close();
    console.log('ok: own fetch served; foreign-origin fetches refused with 403; rebinding refused with 404');
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error('FAIL:', error.message);
  process.exit(1);
});
