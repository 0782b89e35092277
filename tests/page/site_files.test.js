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

test('the head holds its elements in order', () => {
  const head = read('index.html').match(/<head>([\s\S]*)<\/head>/)[1];
  const tags = [...head.matchAll(/<(meta|title|link|script)\b([^>]*)>/g)].map(([, tag, attributes]) => {
    const attribute = (name) => (attributes.match(new RegExp(`\\s${name}="([^"]*)"`)) || [])[1];
    return [tag, attribute('charset') || attribute('name') || attribute('rel') || attribute('src') || ''].join(' ').trim();
  });
  assert.deepEqual(tags, [
    'meta utf-8',
    'meta viewport',
    'meta color-scheme',
    'meta description',
    'meta referrer',
    'title',
    'link icon',
    'link preload',
    'link preload',
    'link stylesheet',
    'script ./finder.js',
  ]);
});

test('the style sheet declares the font and keeps its breakpoints in order', () => {
  const css = read('finder.css');
  const face = css.match(/@font-face\s*{([^}]*)}/)[1];
  assert.match(face, /font-family:\s*Outfit;/);
  assert.match(face, /src:\s*url\("\.\/fonts\/outfit-latin\.woff2"\)\s*format\("woff2"\);/);
  assert.match(face, /font-weight:\s*100 900;/);
  assert.match(face, /font-display:\s*swap;/);
  const media = [...css.matchAll(/@media ([^{]+){/g)].map((m) => m[1].trim());
  assert.deepEqual(media, [
    '(min-aspect-ratio: 19/10)',
    '(680px < width <= 1150px)',
    '(width <= 680px), (max-aspect-ratio: 6/5)',
    '(max-height: 560px) and (min-aspect-ratio: 6/5)',
    '(prefers-reduced-motion: reduce)',
  ]);
});
