'use strict';
// Pages that watch themselves. Each tab records uncaught script errors,
// content-policy violations and every request for a host it was not allowed
// to reach (refused before it goes out); closing the tabs checks that none
// of these happened.
//
//   const tabs = watchedTabs();
//   const { page } = await tabs.open(browser, { locale: 'de-DE' });
//   ...
//   afterEach(() => tabs.closeAll());   // fails the test on any problem

const assert = require('node:assert/strict');

/**
 * A new page in its own context; `problems()` lists what went wrong in it.
 * `allowHosts` are the host names its requests may reach; `languages`, when
 * given, is the browser's whole list of preferred languages (the locale sets
 * one tag only, and stays the browser's own for Intl); the other options go
 * to the context (the locale defaults to the page's own en-AU).
 */
async function openPage(browser, options = {}) {
  const { allowHosts = ['127.0.0.1'], languages, ...contextOptions } = options;
  const context = await browser.newContext({ locale: 'en-AU', reducedMotion: 'reduce', ...contextOptions });
  if (languages) {
    await context.addInitScript((list) => {
      Object.defineProperty(Navigator.prototype, 'languages', { get: () => Object.freeze([...list]), configurable: true });
      Object.defineProperty(Navigator.prototype, 'language', { get: () => list[0], configurable: true });
    }, languages);
  }
  const problems = [];
  await context.route('**/*', (route) => {
    const host = new URL(route.request().url()).hostname;
    if (allowHosts.includes(host)) return route.continue();
    problems.push(`request to ${route.request().url()}`);
    return route.abort('blockedbyclient');
  });
  const page = await context.newPage();
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (/Content Security Policy|Refused to/i.test(message.text())) problems.push(`console: ${message.text()}`);
  });
  return { context, page, problems: () => problems };
}

/** The tabs of one test file: `open` as openPage, `closeAll` after each test. */
function watchedTabs(defaults = {}) {
  let opened = [];
  return {
    async open(browser, options = {}) {
      const tab = await openPage(browser, { ...defaults, ...options });
      opened.push(tab);
      return tab;
    },
    async closeAll() {
      // Every tab is closed before any is judged, so one failure leaks no context.
      const tabs = opened;
      opened = [];
      for (const { context } of tabs) await context.close();
      assert.deepEqual(tabs.flatMap(({ problems }) => problems()), [], 'no script error, policy violation or foreign request');
    },
  };
}

module.exports = { openPage, watchedTabs };
