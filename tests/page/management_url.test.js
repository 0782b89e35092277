"use strict";

// The page's Open link over the table of management URL cases that the
// terminal's list is tested on as well, so the two can never disagree.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const { pageScript } = require("./lib/page-script");

const { buildManagementURL } = require(pageScript());

const table = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "data", "management_urls.json"), "utf8"));

for (const c of table.cases) {
  test(`buildManagementURL: ${c.why}`, () => {
    assert.equal(buildManagementURL(c.address, c.http_port, c.https_port, c.preferred_scheme), c.url);
  });
}
