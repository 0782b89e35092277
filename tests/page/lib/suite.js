'use strict';
// The frame most browser test files share, called inside their describe():
// a stand-in site server (fixtures/site-server.js), one browser, and watched
// tabs that are closed and judged after each test, with the server's scripted
// answers cleared.
//
//   const { server, open } = siteSuite({ remoteHost: 'find.example.test' });
//   it('...', async () => { server.answer('scan', ...); const { page } = await open({ locale: 'de-DE' }); });
//
// `remoteHost` is a name the browser maps to 127.0.0.1 (every other name
// fails to resolve), so the page can be seen as hosted elsewhere.

const { before, after, afterEach } = require('node:test');

const { launchBrowser } = require('./browser');
const { watchedTabs } = require('./tabs');
const { startSiteServer } = require('../fixtures/site-server');

function siteSuite({ remoteHost } = {}) {
  let site = null;
  let browser = null;
  const tabs = watchedTabs(remoteHost ? { allowHosts: ['127.0.0.1', remoteHost] } : {});

  before(async () => {
    site = await startSiteServer();
    const args = remoteHost ? [`--host-resolver-rules=MAP ${remoteHost} 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1`] : [];
    browser = await launchBrowser({ args });
  });
  after(async () => {
    await browser?.close();
    await site?.stop();
  });
  afterEach(async () => {
    await tabs.closeAll();
    site.reset();
  });

  return {
    // The server as started by the first hook; its fields read through.
    server: new Proxy({}, { get: (target, key) => site[key] }),
    get browser() {
      return browser;
    },
    open: (options) => tabs.open(browser, options),
    closeAll: () => tabs.closeAll(),
  };
}

module.exports = { siteSuite };
