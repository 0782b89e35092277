'use strict';
// Shared pieces of the browser tests: Debian's chromium driven by
// playwright-core (never a downloaded browser), and the page served by the
// real finder binary.
//
//   const { skipReason, startFinder, launchBrowser } = require('./lib/browser');
//   const skip = await skipReason();            // a sentence, or null
//   const finder = await startFinder();         // { url, origin, pid, stop() }
//   const browser = await launchBrowser();      // playwright Browser
//   ... page.goto(finder.url) ...
//   await browser.close(); await finder.stop();
//
// The page asks for a scan as soon as it loads. A real scan would probe the
// machine's own networks, so every context made from launchBrowser() answers
// api/find and api/find-full itself with a short scan that finds nothing;
// call fakeScan(context, devices) to script other finds. Nothing reaches the
// finder's scan endpoint unless a test unroutes it on purpose.
//
// LF_BINARY names the finder; it is started with --no-browser and its second
// stdout line is the page's address. Set LF_PAGE_SERVER=static to serve
// site/ from a small node server with the finder's headers instead (for
// working on the page without a build), with the page script joined with its
// texts as the build joins it.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const { SOURCE_DIR, SITE_DIR, siteFile } = require('./page-script');

const BROWSER_ARGS = [
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
];
const START_TIMEOUT_MS = 15000;
const STOP_TIMEOUT_MS = 5000;

// The finder's fixed response headers, for the static stand-ins.
const SECURITY_HEADERS = {
  'Cache-Control': 'no-store',
  'Content-Security-Policy':
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; " +
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
  'Referrer-Policy': 'no-referrer',
  'X-Content-Type-Options': 'nosniff',
  'X-Frame-Options': 'DENY',
};
const ASSET_TYPES = {
  'index.html': 'text/html; charset=utf-8',
  'finder.js': 'application/javascript; charset=utf-8',
  'finder.css': 'text/css; charset=utf-8',
  'favicon.svg': 'image/svg+xml',
  'assets/tarvik-wordmark.webp': 'image/webp',
  'assets/tarvik-default.webp': 'image/webp',
  'fonts/outfit-latin.woff2': 'font/woff2',
  'fonts/Outfit-OFL.txt': 'text/plain; charset=utf-8',
};

/** The chromium executable on PATH, or null. */
function findChromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {
        // not here
      }
    }
  }
  return null;
}

function loadPlaywright() {
  try {
    return require('playwright-core');
  } catch {
    return null;
  }
}

let probed = null;

/**
 * Why the browser tests cannot run here, or null when they can. Starts the
 * finder once to see that it serves: a binary that exits at once without
 * printing its address is a placeholder, not a failure.
 */
async function skipReason() {
  if (!loadPlaywright()) return 'playwright-core is not installed (run npm ci)';
  if (!findChromium()) return 'no chromium on PATH';
  if (process.env.LF_PAGE_SERVER === 'static') return null;
  const binary = process.env.LF_BINARY;
  if (!binary) return 'LF_BINARY is not set';
  if (!fs.existsSync(binary)) return `LF_BINARY ${binary} does not exist`;
  if (probed === null) {
    probed = startFinder().then(
      async (finder) => {
        await finder.stop();
        return null;
      },
      (error) => {
        if (error.placeholder) return `${binary} does not serve the page yet`;
        throw error;
      },
    );
  }
  return probed;
}

/** Starts the page's server: the real finder, or the static stand-in. */
function startFinder() {
  if (process.env.LF_PAGE_SERVER === 'static') return startStaticSite();
  return startBinary(process.env.LF_BINARY);
}

function startBinary(binary) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--no-browser'], { stdio: ['ignore', 'pipe', 'pipe'] });
    const forget = killOnExit(child);
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${binary} printed no address within ${START_TIMEOUT_MS} ms`));
    }, START_TIMEOUT_MS);
    child.stderr.on('data', (chunk) => (err += chunk));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const lines = out.split('\n');
      if (lines.length < 3) return;
      clearTimeout(timer);
      const url = lines[1].trim();
      resolve({ url, origin: new URL(url).origin, pid: child.pid, stop: () => stopChild(child, forget) });
    });
    child.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      forget();
      const error = new Error(`${binary} exited (${signal || code}) before printing its address: ${err.trim()}`);
      error.placeholder = code === 0 && out === '' && err === '';
      reject(error); // no effect once resolved
    });
  });
}

function killOnExit(child) {
  const kill = () => child.kill('SIGKILL');
  process.on('exit', kill);
  return () => process.off('exit', kill);
}

/** Interrupts the finder by its PID (its Ctrl+C path), then kills it if it lingers. */
function stopChild(child, forget) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) {
      forget();
      resolve();
      return;
    }
    const timer = setTimeout(() => child.kill('SIGKILL'), STOP_TIMEOUT_MS);
    child.once('exit', () => {
      clearTimeout(timer);
      forget();
      resolve();
    });
    child.kill('SIGINT');
  });
}

/**
 * A site folder (site/ unless told, with its page script joined) under a
 * private-looking path on 127.0.0.1, with the finder's headers.
 */
function startStaticSite(siteDir = SITE_DIR) {
  const prefix = '/lan-finder/' + '0123456789abcdef'.repeat(3) + '/';
  const server = http.createServer((req, res) => {
    for (const [name, value] of Object.entries(SECURITY_HEADERS)) res.setHeader(name, value);
    const pathname = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const name = pathname.startsWith(prefix) ? pathname.slice(prefix.length) || 'index.html' : '';
    if (!Object.hasOwn(ASSET_TYPES, name)) {
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('404 page not found\n');
      return;
    }
    const body = fs.readFileSync(siteFile(name, siteDir));
    res.writeHead(200, { 'Content-Type': ASSET_TYPES[name], 'Content-Length': body.length });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      resolve({
        url: origin + prefix,
        origin,
        pid: process.pid,
        stop: () =>
          new Promise((done) => {
            server.close(() => done());
            server.closeAllConnections();
          }),
      });
    });
  });
}

const SCAN_PATH = /\/api\/find(-full)?(\?.*)?$/;

/**
 * Answers the page's scan requests in this context with one JSON-lines scan
 * of 254 addresses that finds `devices` (raw device records), in order.
 */
async function fakeScan(context, devices = []) {
  const total = 254;
  const lines = [{ type: 'progress', checked: 0, total }];
  devices.forEach((device, i) => lines.push({ type: 'device', checked: i + 1, total, device }));
  lines.push({ type: 'done', checked: total, total });
  const body = lines.map((line) => JSON.stringify(line) + '\n').join('');
  await context.unroute(SCAN_PATH);
  await context.route(SCAN_PATH, (route) =>
    route.fulfill({ status: 200, headers: { 'Content-Type': 'application/x-ndjson; charset=utf-8' }, body }),
  );
}

/** Headless Debian chromium through playwright-core; its contexts never start a real scan. */
async function launchBrowser(options = {}) {
  const { chromium } = loadPlaywright();
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    ...options,
    args: [...BROWSER_ARGS, ...(options.args || [])],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (contextOptions) => {
    const context = await newContext(contextOptions);
    await fakeScan(context);
    return context;
  };
  return browser;
}

module.exports = {
  SOURCE_DIR, SITE_DIR, siteFile, SECURITY_HEADERS, findChromium, skipReason, startFinder, startStaticSite, launchBrowser, fakeScan,
};
