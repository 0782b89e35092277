'use strict';
// The site's files as served: the pictures' formats, the icon, and markup
// that works under the fixed content security policy.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const SITE = path.join(process.env.LF_SOURCE_DIR || path.resolve(__dirname, '..', '..'), 'site');
const read = (name) => fs.readFileSync(path.join(SITE, name), 'utf8');

function webpinfo(file) {
  const text = execFileSync('webpinfo', [path.join(SITE, file)], { encoding: 'utf8' });
  const field = (name) => text.match(new RegExp(`${name}: *(.+)`))[1].trim();
  return { width: Number(field('Width')), height: Number(field('Height')), alpha: field('Alpha'), format: field('Format') };
}

let haveWebpinfo = true;
try {
  execFileSync('webpinfo', ['-version'], { stdio: 'ignore' });
} catch {
  haveWebpinfo = false;
}

test('pictures are lossless WebP of the stated sizes; only the wordmark has alpha', { skip: !haveWebpinfo && 'no webpinfo (Debian package webp)' }, () => {
  assert.deepEqual(webpinfo('assets/tarvik-default.webp'), { width: 1672, height: 941, alpha: '0', format: 'Lossless (2)' });
  assert.deepEqual(webpinfo('assets/tarvik-wordmark.webp'), { width: 2118, height: 742, alpha: '1', format: 'Lossless (2)' });
});

test('the assets and fonts folders hold only the served files', () => {
  assert.deepEqual(fs.readdirSync(path.join(SITE, 'assets')).sort(), ['tarvik-default.webp', 'tarvik-wordmark.webp']);
  assert.deepEqual(fs.readdirSync(path.join(SITE, 'fonts')).sort(), ['Outfit-OFL.txt', 'outfit-latin.woff2']);
  const font = fs.readFileSync(path.join(SITE, 'fonts/outfit-latin.woff2'));
  assert.equal(font.subarray(0, 4).toString('latin1'), 'wOF2');
  assert.match(read('fonts/Outfit-OFL.txt'), /SIL OPEN FONT LICENSE Version 1\.1/);
});

test('the icon is the labelled head drawing in the brand colours, without style attributes', () => {
  const svg = read('favicon.svg');
  assert.match(svg, /^<svg [^>]*viewBox="0 0 96 96"/);
  assert.match(svg, /<svg [^>]*role="img"/);
  assert.match(svg, /<title[^>]*>Tarvik Pylo<\/title>/);
  for (const colour of ['#a2eaff', '#3aabef', '#79d8ff', '#80ddff', '#08203f']) assert.ok(svg.includes(colour), colour);
  assert.doesNotMatch(svg, /\sstyle=|<style|<script|\son\w+=/i);
});

test('the page has no inline script, style or handler, and refers to its own files by ./ URLs', () => {
  const html = read('index.html');
  assert.doesNotMatch(html, /\sstyle=|<style|\son\w+=|javascript:/i);
  for (const [tag] of html.matchAll(/<script\b[^>]*>/g)) assert.match(tag, /\sdefer\s+src="\.\/finder\.js"/);
  const urls = [...html.matchAll(/\s(?:href|src)="([^"]*)"/g)].map((m) => m[1]);
  const own = urls.filter((url) => !url.startsWith('https://'));
  assert.ok(own.every((url) => url.startsWith('./')), own.join(' '));
  for (const url of own) assert.ok(fs.existsSync(path.join(SITE, url)), url);
  const downloads = urls.filter((url) => url.startsWith('https://'));
  assert.equal(downloads.length, 2);
  assert.match(downloads[0], /^https:\/\/[a-z0-9.-]+\/tarvik-pylo-lan-finder-windows\.exe$/);
  assert.equal(downloads[1], downloads[0].replace(/windows\.exe$/, 'linux.zip'));
});

test('the head declares the encoding and the referrer policy before any fetch, and preloads the font and only what the page uses', () => {
  const html = read('index.html');
  const head = html.match(/<head>([\s\S]*)<\/head>/)[1];
  const tags = [...head.matchAll(/<(?:meta|title|link|script)\b[^>]*>/g)].map(([tag]) => tag);
  // Browsers look for the encoding within the first 1024 bytes, and text read before it may be misread.
  assert.equal(tags[0], '<meta charset="utf-8">');
  assert.ok(Buffer.byteLength(html.slice(0, html.indexOf(tags[0]) + tags[0].length)) <= 1024);
  // No request of the page's own, nor a link followed from it, carries the private path.
  const policy = tags.indexOf('<meta name="referrer" content="no-referrer">');
  const firstFetch = tags.findIndex((tag) => /^<(?:link|script)\b/.test(tag));
  assert.ok(policy >= 0 && policy < firstFetch, tags.join(' '));
  // The font is asked for at once, not when the style sheet gets to it; a preload
  // that the page does not go on to use is a wasted fetch, and a font's counts
  // only when fetched without credentials.
  const css = read('finder.css');
  const body = html.slice(html.indexOf('<body'));
  const preloads = tags.filter((tag) => /\srel="preload"/.test(tag));
  const font = css.match(/@font-face\s*{[^}]*url\("([^"]*)"\)/)[1];
  assert.ok(preloads.some((tag) => tag.includes(` href="${font}"`)), font);
  for (const tag of preloads) {
    const href = tag.match(/\shref="([^"]*)"/)[1];
    const kind = tag.match(/\sas="([^"]*)"/)[1];
    if (kind === 'font') {
      assert.ok(css.includes(`url("${href}")`), href);
      assert.match(tag, /\scrossorigin="anonymous"/);
    } else {
      assert.equal(kind, 'image', tag);
      assert.ok(body.includes(`src="${href}"`), href);
    }
  }
});
