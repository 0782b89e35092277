"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const { SOURCE_DIR, pageScript } = require("./lib/page-script");

// The script as the site serves it, its texts joined in.
const helpers = require(pageScript());
const {
  isPrivateIPv4, validPort, boundedText, isLocalPageHost, getFinderEndpoint, normaliseResponse, readLanScan, readBoundedResponse, readLocalNetworkPermission,
} = helpers;

const HEX48 = "0123456789abcdef".repeat(3);
const encoder = new TextEncoder();

// A fetch-like response whose body hands out the given chunks, then ends (or, with
// `endless`, never ends). `pulls` counts the chunks asked for, `cancelled` a cancel.
function fakeResponse(chunks, { type = "application/x-ndjson; charset=utf-8", headers = {}, endless = false } = {}) {
  const queue = chunks.map((chunk) => (typeof chunk === "string" ? encoder.encode(chunk) : chunk));
  const state = { pulls: 0, cancelled: false };
  const body = new ReadableStream({
    pull(controller) {
      state.pulls += 1;
      if (queue.length > 0) {
        controller.enqueue(queue.shift());
      } else if (endless) {
        return new Promise(() => {});
      } else {
        controller.close();
      }
      return undefined;
    },
    cancel() {
      state.cancelled = true;
    },
  }, { highWaterMark: 0 });
  const all = type === null ? headers : { "content-type": type, ...headers };
  return { headers: new Headers(all), body, state };
}

function device(overrides = {}) {
  return {
    id: "0123456789abcdef0123456789abcdef", name: "Office Pylo", hostname: "pylo-office",
    addresses: ["192.168.1.20"], http_port: 80, https_port: 443, preferred_scheme: "https", ...overrides,
  };
}

const line = (value) => JSON.stringify(value) + "\n";
const progress = (checked, total, type = "progress") => line({ type, checked, total });
const done = (total) => progress(total, total, "done");

async function scan(chunks, options = {}, maximum = undefined) {
  const response = fakeResponse(chunks, options);
  const events = [];
  let error = null;
  try {
    await readLanScan(response, (event) => events.push(event), maximum);
  } catch (caught) {
    error = caught;
  }
  assert.equal(response.body.locked, false, "the reader lock is released");
  return { events, error, state: response.state };
}

test("isPrivateIPv4", () => {
  const cases = [
    ["10.0.0.1", true], ["172.16.0.1", true], ["172.31.255.255", true], ["192.168.0.0", true],
    ["10.255.255.255", true], ["0.0.0.0", false],
    ["172.15.0.1", false], ["172.32.0.1", false], ["127.0.0.1", false], ["169.254.1.1", false],
    ["8.8.8.8", false], ["192.169.0.1", false],
    ["192.168.1.010", false], ["192.168.1.256", false], ["192.168.1", false], [" 10.0.0.1", false],
    ["10.0.0.1 ", false], ["10.0.0.1\n", false], ["10.0.0.1.5", false], ["+10.0.0.1", false],
    ["10.0.0.-1", false], ["10..0.1", false], ["10.0.0.1000", false], ["10.0.0.0x1", false], ["", false],
    [167772161, false], [null, false], [undefined, false], [["10", "0", "0", "1"], false],
  ];
  for (const [value, expected] of cases) {
    assert.equal(isPrivateIPv4(value), expected, JSON.stringify(value));
  }
});

test("validPort", () => {
  const cases = [
    [1, true], [65535, true], [18443, true], [0, false], [65536, false], [80.5, false], ["80", false],
    [-1, false], [NaN, false], [Infinity, false], [null, false], [true, false], [[80], false],
  ];
  for (const [value, expected] of cases) {
    assert.equal(validPort(value), expected, String(value));
  }
});

test("boundedText", () => {
  const cases = [
    [" \u0001\t\u007f\u009f \n", "fallback", 80, "fallback"],
    ["Evil\u202ePylo", "x", 80, "EvilPylo"],
    ["a\u2066b\u2069c\u202a\u202bd\u202c\u202de", "x", 80, "abcde"],
    ["\u00a0 Pylo \u3000\u2028", "x", 80, "Pylo"],
    ["a\u061cb\u200ec\u200fd\u2028e\u2029f", "x", 80, "abcdef"],
    ["x".repeat(200), "", 80, "x".repeat(80)],
    ["  ab  ", "", 1, "a"],
    ["", "fallback", 80, "fallback"],
    [42, "fallback", 80, "fallback"],
    [null, "", 80, ""],
    [{ toString: () => "Pylo" }, "fallback", 80, "fallback"],
  ];
  for (const [value, fallback, maximum, expected] of cases) {
    assert.equal(boundedText(value, fallback, maximum), expected, JSON.stringify(value));
  }
});

// The program's own table of what no device text may carry, as inclusive
// {0xFIRST, 0xLAST} ranges; until it exists, the set it is to hold.
function programUnsafeRanges() {
  const file = path.join(SOURCE_DIR, "src", "core", "unsafe_chars.cpp");
  if (!fs.existsSync(file)) {
    return [[0x00, 0x1f], [0x7f, 0x9f], [0x61c, 0x61c], [0x200e, 0x200f], [0x2028, 0x2029], [0x202a, 0x202e],
      [0x2066, 0x2069]];
  }
  const ranges = [...fs.readFileSync(file, "utf8").matchAll(/\{\s*0x([0-9a-f]+)\s*,\s*0x([0-9a-f]+)\s*\}/gi)]
    .map(([, first, last]) => [parseInt(first, 16), parseInt(last, 16)]);
  assert.ok(ranges.length > 0, `no {0x..., 0x...} ranges in ${file}`);
  return ranges;
}

test("boundedText removes exactly the characters the program refuses in device text", () => {
  const ranges = programUnsafeRanges();
  const unsafe = (code) => ranges.some(([first, last]) => code >= first && code <= last);
  const wrong = [];
  for (let code = 0; code <= 0x10ffff; code += 1) {
    const character = String.fromCodePoint(code);
    const kept = boundedText("a" + character + "b", "", 10) === "a" + character + "b";
    if (kept === unsafe(code)) {
      wrong.push(`U+${code.toString(16).toUpperCase().padStart(4, "0")} ${kept ? "kept" : "removed"}`);
    }
  }
  assert.deepEqual(wrong, []);
});

test("isLocalPageHost", () => {
  const cases = [
    ["PYLO-OFFICE.LOCAL.", true], ["pylo.local", true], ["localhost", true], ["localhost.", true],
    ["127.0.0.1", true], ["192.168.1.20", true], ["[fd12:3456::1]", true], ["[FC00:1::2]", true],
    ["[::1]", false], ["[fe80::1]", false], ["[fd1:2::1]", false], ["example.com", false],
    ["local", false], ["pylo.localhost.example", false], ["127.0.0.2", false], ["8.8.8.8", false],
    ["", false], [undefined, false], [7, false],
  ];
  for (const [value, expected] of cases) {
    assert.equal(isLocalPageHost(value), expected, String(value));
  }
});

test("getFinderEndpoint", () => {
  const remote = "http://tarvik-pylo.local:18080/api/find";
  const cases = [
    [{ hostname: "127.0.0.1", pathname: `/lan-finder/${HEX48}/` }, "./api/find"],
    [{ hostname: "127.0.0.1", pathname: `/lan-finder/${HEX48.toUpperCase()}/` }, remote],
    [{ hostname: "127.0.0.1", pathname: `/lan-finder/${HEX48.slice(1)}/` }, remote],
    [{ hostname: "127.0.0.1", pathname: `/lan-finder/${HEX48}/index.html` }, remote],
    [{ hostname: "127.0.0.1", pathname: `/lan-finder/${HEX48}` }, remote],
    [{ hostname: "localhost", pathname: `/lan-finder/${HEX48}/` }, remote],
    [{ hostname: "192.168.1.20", pathname: "/find" }, "/api/find"],
    [{ hostname: "192.168.1.20", pathname: "/find/" }, "/api/find"],
    [{ hostname: "pylo.local", pathname: "/find/deeper/page" }, "/api/find"],
    [{ hostname: "127.0.0.1", pathname: "/find" }, "/api/find"],
    [{ hostname: "192.168.1.20", pathname: "/finder" }, remote],
    [{ hostname: "example.com", pathname: "/find" }, remote],
    [{ hostname: "192.168.1.20", pathname: 5 }, remote],
    [{ hostname: "192.168.1.20" }, remote],
    [null, remote],
    [undefined, remote],
  ];
  for (const [location, expected] of cases) {
    assert.equal(getFinderEndpoint(location), expected, JSON.stringify(location));
  }
});

function payload(devices, status = "complete") {
  return { schema: 1, product: "tarvik-pylo-finder", discovery: { method: "mdns", status }, devices };
}

test("normaliseDevice, seen through normaliseResponse", () => {
  const one = (raw) => normaliseResponse(payload([raw])).devices[0];
  assert.deepEqual(one(device({ addresses: ["8.8.8.8", "10.0.0.5", "10.0.0.5"], preferred_scheme: "http", http_port: 8080 })), {
    id: "0123456789abcdef0123456789abcdef", name: "Office Pylo", hostname: "pylo-office",
    addresses: ["10.0.0.5"], url: "http://10.0.0.5:8080/", status: "",
  });
  const nine = Array.from({ length: 9 }, (_, i) => `10.0.0.${i + 1}`);
  assert.deepEqual(one(device({ addresses: nine })).addresses, nine.slice(0, 8));

  const cases = [
    [{ name: "" }, "name", "pylo-office"],
    [{ name: "\u202e " }, "name", "pylo-office"],
    [{ name: "", hostname: "" }, "name", "Tarvik Pylo"],
    [{ name: undefined, hostname: undefined }, "name", "Tarvik Pylo"],
    [{ name: "", hostname: "h".repeat(150) }, "name", "h".repeat(80)],
    [{ hostname: "h".repeat(150) }, "hostname", "h".repeat(120)],
    [{ name: "n".repeat(200) }, "name", "n".repeat(80)],
    [{ id: "" }, "id", "192.168.1.20"],
    [{ id: 12 }, "id", "192.168.1.20"],
    [{ id: "i".repeat(300) }, "id", "i".repeat(160)],
    [{ status: "needs_setup" }, "status", "needs_setup"],
    [{ status: "needs_console_repair" }, "status", "needs_console_repair"],
    [{ status: "ready" }, "status", ""],
    [{ status: "NEEDS_SETUP" }, "status", ""],
  ];
  for (const [overrides, field, expected] of cases) {
    assert.equal(one(device(overrides))[field], expected, JSON.stringify(overrides));
  }

  const refused = [
    null, "10.0.0.5", ["10.0.0.5"], 5, {}, { addresses: "10.0.0.5" },
    device({ addresses: [] }), device({ addresses: ["8.8.8.8", "127.0.0.1"] }),
    device({ preferred_scheme: "HTTP" }), device({ https_port: 0 }), device({ https_port: "443" }),
  ];
  for (const raw of refused) {
    const result = normaliseResponse(payload([raw]));
    assert.deepEqual([result.devices.length, result.skipped], [0, true], JSON.stringify(raw));
  }
});

test("normaliseResponse", () => {
  const many = Array.from({ length: 101 }, (_, i) => device({ id: `id-${i}`, addresses: [`10.0.${i >> 8}.${(i & 255) + 1}`] }));
  const large = normaliseResponse(payload(many));
  assert.equal(large.devices.length, 100);
  assert.equal(large.skipped, true);
  assert.equal(large.devices[99].id, "id-99");

  const exactly = normaliseResponse(payload(many.slice(0, 100)));
  assert.deepEqual([exactly.devices.length, exactly.skipped], [100, false]);

  const twins = normaliseResponse(payload([device({ name: "First" }), device({ name: "Second" })], "partial"));
  assert.deepEqual([twins.devices.map((d) => d.name), twins.skipped, twins.status], [["First"], false, "partial"]);

  const mixed = normaliseResponse(payload([device({ id: "a" }), device({ addresses: [] }), device({ id: "b" })], "unavailable"));
  assert.deepEqual([mixed.devices.map((d) => d.id), mixed.skipped, mixed.status], [["a", "b"], true, "unavailable"]);

  const failures = [
    [undefined, "Unexpected finder response"],
    [null, "Unexpected finder response"],
    ["text", "Unexpected finder response"],
    [{ ...payload([]), schema: "1" }, "Unexpected finder response"],
    [{ ...payload([]), schema: 2 }, "Unexpected finder response"],
    [{ ...payload([]), product: "tarvik-pylo" }, "Unexpected finder response"],
    [{ ...payload([]), devices: {} }, "Unexpected finder response"],
    [{ ...payload([]), devices: undefined }, "Unexpected finder response"],
    [{ ...payload([]), discovery: undefined }, "Unexpected discovery status"],
    [{ ...payload([]), discovery: { method: "dns-sd", status: "complete" } }, "Unexpected discovery status"],
    [{ ...payload([]), discovery: { method: "mdns", status: "done" } }, "Unexpected discovery status"],
    [{ ...payload([]), discovery: "mdns" }, "Unexpected discovery status"],
  ];
  for (const [value, message] of failures) {
    assert.throws(() => normaliseResponse(value), { message }, JSON.stringify(value));
  }
});

test("readLanScan accepts well-formed streams however they are cut", async () => {
  const record = device({ name: "Café Pylo" });
  const text = progress(0, 254) + "\n\n" + line({ type: "device", checked: 3, total: 254, device: record }) +
    progress(100, 254) + "\n" + done(254).trimEnd();
  const bytes = encoder.encode(text);
  const accent = bytes.indexOf(0xc3);
  const expected = [
    { type: "progress", checked: 0, total: 254 },
    { type: "device", device: { id: record.id, name: "Café Pylo", hostname: "pylo-office", addresses: ["192.168.1.20"], url: "https://192.168.1.20/", status: "" } },
    { type: "progress", checked: 100, total: 254 },
    { type: "done", checked: 254, total: 254 },
  ];
  const cuttings = {
    "one chunk": [bytes],
    "byte by byte": Array.from(bytes, (b) => Uint8Array.of(b)),
    "inside a multi-byte character": [bytes.slice(0, accent + 1), bytes.slice(accent + 1)],
    "inside a line": [bytes.slice(0, 10), bytes.slice(10, 200), bytes.slice(200)],
    "with an empty chunk": [bytes.slice(0, 5), new Uint8Array(0), bytes.slice(5)],
  };
  for (const [name, chunks] of Object.entries(cuttings)) {
    const { events, error } = await scan(chunks);
    assert.equal(error, null, name);
    assert.deepEqual(events, expected, name);
  }
});

test("readLanScan content type and body", async () => {
  const good = [done(1)];
  assert.equal((await scan(good, { type: "application/x-ndjson" })).error, null);
  for (const type of ["application/json", "Application/x-ndjson", "text/plain; application/x-ndjson", null]) {
    const { error, state } = await scan(good, { type });
    assert.equal(error.message, "Scan unavailable", String(type));
    assert.equal(state.pulls, 0, "nothing is read");
  }
  const bodiless = { headers: new Headers({ "content-type": "application/x-ndjson" }), body: null };
  await assert.rejects(readLanScan(bodiless, () => {}), { message: "Scan unavailable" });
});

test("readLanScan refuses streams that break a rule", async () => {
  const head = progress(0, 10);
  const cases = [
    ["ends after progress only", [head, progress(5, 10)], "Scan ended early"],
    ["ends without anything", [], "Scan ended early"],
    ["ends with empty lines only", ["\n\n\n"], "Scan ended early"],
    ["line after done", [head, done(10), progress(10, 10)], "Invalid scan response"],
    ["text after done without newline", [head, done(10), "x"], "Invalid scan response"],
    ["null line", [head, "null\n"], "Invalid scan response"],
    ["false line", [head, "false\n"], "Invalid scan response"],
    ["zero line", [head, "0\n"], "Invalid scan response"],
    ["empty text line", [head, "\"\"\n"], "Invalid scan response"],
    ["not JSON", [head, "{nope\n"], SyntaxError],
    ["JSON text", ["\"progress\"\n"], "Invalid scan event"],
    ["array", ["[1]\n"], "Invalid scan event"],
    ["missing type", [line({ checked: 0, total: 10 })], "Invalid scan event"],
    ["unknown type", [line({ type: "hello", checked: 0, total: 10 })], "Invalid scan event"],
    ["bad device", [head, line({ type: "device", device: device({ addresses: ["8.8.8.8"] }) })], "Invalid Pylo response"],
    ["device missing", [head, line({ type: "device" })], "Invalid Pylo response"],
    ["total changes", [head, progress(5, 11)], "Invalid scan progress"],
    ["checked falls", [head, progress(5, 10), progress(4, 10)], "Invalid scan progress"],
    ["checked above total", [progress(11, 10)], "Invalid scan progress"],
    ["total zero", [progress(0, 0)], "Invalid scan progress"],
    ["total above the maximum", [progress(0, 4065)], "Invalid scan progress"],
    ["done short of total", [head, done(10).replace("10,", "9,")], "Invalid scan progress"],
    ["checked negative", [progress(-1, 10)], "Invalid scan progress"],
    ["checked fraction", [progress(1.5, 10)], "Invalid scan progress"],
    ["checked as text", [line({ type: "progress", checked: "1", total: 10 })], "Invalid scan progress"],
    ["total missing", [line({ type: "done", checked: 0 })], "Invalid scan progress"],
  ];
  for (const [name, chunks, expected] of cases) {
    const { error } = await scan(chunks);
    assert.ok(error, name);
    if (typeof expected === "string") {
      assert.equal(error.message, expected, name);
      assert.equal(error.scanMessage, undefined, name);
    } else {
      assert.ok(error instanceof expected, name);
    }
  }
});

test("readLanScan keeps events that came before a failure, and a receiver's error ends the read", async () => {
  const { events, error } = await scan([progress(0, 10), progress(4, 10), progress(3, 10)]);
  assert.equal(error.message, "Invalid scan progress");
  assert.deepEqual(events.map((e) => e.checked), [0, 4]);

  const response = fakeResponse([progress(0, 10), done(10)]);
  await assert.rejects(readLanScan(response, () => { throw new Error("receiver"); }), { message: "receiver" });
  assert.equal(response.body.locked, false);
});

test("readLanScan totals up to the given maximum", async () => {
  assert.equal((await scan([progress(0, 65534), done(65534)], {}, 65534)).error, null);
  assert.equal((await scan([progress(0, 65535)], {}, 65534)).error.message, "Invalid scan progress");
  assert.equal((await scan([progress(0, 4064), done(4064)])).error, null);
  assert.equal((await scan([progress(0, 4065)])).error.message, "Invalid scan progress");
});

test("readLanScan error events", async () => {
  // The message, and whether it is words the stream gave (not the fallback).
  const cases = [
    [{ message: "Wider scanning is unavailable in this Finder." }, "Wider scanning is unavailable in this Finder.", true],
    [{ message: "Try scanning again." }, "Try scanning again.", true],
    [{ message: "" }, "Try scanning again.", false],
    [{ message: " \t\u0000 " }, "Try scanning again.", false],
    [{}, "Try scanning again.", false],
    [{ message: 7 }, "Try scanning again.", false],
    [{ message: "\u202eNo\u0007 network" }, "No network", true],
    [{ message: "m".repeat(300) }, "m".repeat(200), true],
  ];
  for (const [fields, expected, given] of cases) {
    const { error } = await scan([progress(0, 10), line({ type: "error", checked: 0, total: 0, ...fields })]);
    assert.equal(error.message, "Scan unavailable");
    assert.deepEqual([error.scanMessage, error.scanMessageGiven], [expected, given], JSON.stringify(fields));
  }
});

test("readLanScan bounds lines, line count and bytes", { timeout: 10000 }, async () => {
  // A line of 8193 code units fails as soon as it is seen, while the stream stays open.
  const long = await scan(["x".repeat(8193)], { endless: true });
  assert.equal(long.error.message, "Invalid scan response");

  // 8192 code units is the longest line: padded with spaces, it still parses.
  const padded = JSON.stringify({ type: "done", checked: 1, total: 1 });
  assert.equal((await scan([padded.padEnd(8192, " ") + "\n"])).error, null);
  assert.equal((await scan([padded.padEnd(8193, " ") + "\n"])).error.message, "Invalid scan response");
  assert.equal((await scan([padded.padEnd(8193, " ")])).error.message, "Invalid scan response");
  // Code units, not bytes: 8192 two-byte characters are one acceptable unfinished line.
  const head = '{"type":"done","checked":1,"total":1,"pad":"';
  const accented = head + "é".repeat(8192 - head.length - 2) + '"}';
  assert.equal(accented.length, 8192);
  assert.equal((await scan([accented + "\n"])).error, null, "16 KiB of UTF-8, 8192 code units");

  // At most 2 x maximum + 2 non-empty lines; empty lines do not count.
  const maximum = 10;
  const lines = [progress(0, maximum)];
  for (let i = 0; i < 2 * maximum; i += 1) {
    lines.push(progress(1, maximum), "\n");
  }
  assert.equal((await scan([...lines, done(maximum)], {}, maximum)).error, null);
  assert.equal((await scan([...lines, progress(1, maximum), done(maximum)], {}, maximum)).error.message, "Invalid scan response");

  // 4 MiB is the whole budget of a stream, counted in bytes as they arrive.
  const chunk = new Uint8Array(1024 * 1024).fill(0x0a);
  const fits = await scan([chunk, chunk, chunk, chunk, done(1)]);
  assert.equal(fits.error.message, "Scan response is too large");
  const exact = chunk.slice(0, chunk.length - done(1).length);
  assert.equal((await scan([chunk, chunk, chunk, exact, done(1)])).error, null);
  assert.equal((await scan([chunk, chunk, chunk, exact, "\n" + done(1)])).error.message, "Scan response is too large");
  const endless = await scan([chunk, chunk, chunk, chunk, Uint8Array.of(0x0a)], { endless: true });
  assert.equal(endless.error.message, "Scan response is too large");
});

test("readLanScan releases the reader when the stream itself fails", async () => {
  const body = new ReadableStream({
    start(controller) {
      controller.enqueue(encoder.encode(progress(0, 10)));
      controller.error(new DOMException("The operation was aborted.", "AbortError"));
    },
  });
  const response = { headers: new Headers({ "content-type": "application/x-ndjson" }), body };
  await assert.rejects(readLanScan(response, () => {}), { name: "AbortError" });
  assert.equal(body.locked, false);
});

test("readBoundedResponse", { timeout: 10000 }, async () => {
  const limit = 262144;
  const text = (n) => "a".repeat(n);
  const cases = [
    ["exactly the limit, undeclared", [text(limit)], {}, text(limit)],
    ["exactly the limit in pieces, declared", [text(limit - 1), "a"], { "content-length": String(limit) }, text(limit)],
    ["multi-byte character split across chunks", [Uint8Array.of(0x7b, 0xe2, 0x80), Uint8Array.of(0x99, 0x7d)], {}, "{\u2019}"],
    ["declared length not a number", ["{}"], { "content-length": "many" }, "{}"],
    ["declared length understates", ["{}"], { "content-length": "1" }, "{}"],
    ["empty body", [], {}, ""],
  ];
  for (const [name, chunks, headers, expected] of cases) {
    const response = fakeResponse(chunks, { type: "application/json", headers });
    assert.equal(await readBoundedResponse(response), expected, name);
    assert.equal(response.body.locked, false, name);
  }

  const tooLarge = [
    ["one byte over, undeclared", [text(limit + 1)], {}, true],
    ["one byte over across chunks", [text(limit), "a"], {}, true],
    ["over while declared small", [text(limit), "a"], { "content-length": "2" }, true],
    ["declared over", [text(10)], { "content-length": String(limit + 1) }, false],
  ];
  for (const [name, chunks, headers, reads] of tooLarge) {
    const response = fakeResponse(chunks, { type: "application/json", headers, endless: true });
    await assert.rejects(readBoundedResponse(response), { message: "Finder response too large" }, name);
    assert.equal(response.state.cancelled, true, name);
    assert.equal(response.state.pulls > 0, reads, name);
    assert.equal(response.body.locked, false, name);
  }

  for (const body of [null, undefined, {}]) {
    await assert.rejects(readBoundedResponse({ headers: new Headers(), body }), { message: "Finder response unavailable" });
  }
});

test("readLocalNetworkPermission", async (t) => {
  const answer = (value) => ({ query: async () => value });
  const cases = [
    [undefined, "unknown"],
    [null, "unknown"],
    [{}, "unknown"],
    [{ query: "no" }, "unknown"],
    [answer({ state: "granted" }), "granted"],
    [answer({ state: "denied" }), "denied"],
    [answer({ state: "prompt" }), "prompt"],
    [answer({ state: "maybe" }), "unknown"],
    [answer(null), "unknown"],
    [{ query: async () => { throw new TypeError("unknown permission"); } }, "unknown"],
    [{ query: () => { throw new TypeError("unknown permission"); } }, "unknown"],
  ];
  for (const [permissions, expected] of cases) {
    assert.equal(await readLocalNetworkPermission(permissions), expected);
  }

  const asked = [];
  await readLocalNetworkPermission({ query(descriptor) { asked.push(descriptor.name); return Promise.resolve({ state: "granted" }); } });
  assert.deepEqual(asked, ["local-network"]);

  // Node calls its mock timers experimental, once per process on standard
  // error; this test uses nothing that may change, so that note alone is dropped.
  const emitWarning = process.emitWarning;
  process.emitWarning = (warning, ...rest) => {
    if (!/^The MockTimers API /.test(String(warning))) emitWarning.call(process, warning, ...rest);
  };
  try {
    t.mock.timers.enable({ apis: ["setTimeout"] });
  } catch (err) {
    // Node 18 (Debian 12's own) takes only the older form: the list of timers itself.
    if (err.code !== "ERR_INVALID_ARG_TYPE") throw err;
    t.mock.timers.enable(["setTimeout"]);
  } finally {
    process.emitWarning = emitWarning;
  }
  let settled = null;
  readLocalNetworkPermission({ query: () => new Promise(() => {}) }).then((state) => { settled = state; });
  t.mock.timers.tick(399);
  await new Promise(setImmediate);
  assert.equal(settled, null, "still waiting at 399 ms");
  t.mock.timers.tick(1);
  await new Promise(setImmediate);
  assert.equal(settled, "unknown");
});

test("the timer of the permission race is cleared when the query answers", async (t) => {
  const cleared = t.mock.method(globalThis, "clearTimeout");
  await readLocalNetworkPermission({ query: async () => ({ state: "denied" }) });
  assert.equal(cleared.mock.callCount(), 1);
  assert.notEqual(cleared.mock.calls[0].arguments[0], undefined);
});

test("the script leaves no global behind and hands out its ten helpers, in their order", () => {
  // Run as the page runs it, but with no document: a module object where the
  // tests have one, none where a page has none.
  const source = fs.readFileSync(pageScript(), "utf8");
  const withModule = vm.createContext({ module: { exports: {} } });
  vm.runInContext(source, withModule);
  assert.deepEqual(Object.keys(withModule), ["module"]);
  const exported = Object.entries(withModule.module.exports);
  assert.deepEqual(exported.map(([name]) => name), ["isPrivateIPv4", "validPort", "boundedText", "isLocalPageHost",
    "getFinderEndpoint", "buildManagementURL", "normaliseResponse", "readLanScan", "readBoundedResponse",
    "readLocalNetworkPermission"]);
  assert.deepEqual(exported.filter(([, value]) => typeof value !== "function").map(([name]) => name), []);
  const bare = vm.createContext({});
  vm.runInContext(source, bare);
  assert.deepEqual(Object.keys(bare), []);
});
