'use strict';
// The shared harness itself: a watched tab that meets a script error, a
// policy violation or a foreign request fails its test.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const { siteSuite } = require('./lib/suite');
const { watchedTabs } = require('./lib/tabs');
const { browserSkipReason } = require('./fixtures/page-tools');

describe('watched tabs', { skip: browserSkipReason() }, () => {
  const suite = siteSuite();

  it('pass a quiet page and fail on each kind of problem', async () => {
    const cases = [
      ['nothing', () => {}, null],
      ['a script error', () => setTimeout(() => { throw new Error('boom'); }), /page error: boom/],
      // The policy stops a foreign fetch; a link the page follows is caught by the route.
      ['a foreign request', () => { location.href = 'http://foreign.example.test/'; }, /request to http:\/\/foreign/],
      ['an inline style', () => document.body.insertAdjacentHTML('beforeend', '<style>p{}</style>'), /console: .*Content Security Policy/],
    ];
    for (const [name, act, expected] of cases) {
      const tabs = watchedTabs();
      const { page, problems } = await tabs.open(suite.browser);
      await page.goto(suite.server.origin + '/');
      await page.evaluate(act);
      // A problem is reported asynchronously: wait for it (generously) rather than
      // for a fixed time; only the quiet case needs a settle to show nothing came.
      if (expected === null) await page.waitForTimeout(200);
      for (let waited = 0; expected !== null && problems().length === 0 && waited < 10000; waited += 50) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      if (expected === null) await tabs.closeAll();
      else await assert.rejects(tabs.closeAll(), (error) => expected.test(JSON.stringify(error.actual)), name);
    }
  });
});
