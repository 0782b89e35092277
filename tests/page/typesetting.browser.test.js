'use strict';
// The page's type in every language and every state that shows text, at a
// phone's 390x844, measured in chromium rather than read from the style
// sheet: which fonts really drew each element (the debugging protocol's
// CSS.getPlatformFontsForNode), at which weight, and where each line breaks
// (every character's own boxes). Screenshots go to build/screenshots/.

const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const { SOURCE_DIR } = require('./lib/browser');
const { siteSuite } = require('./lib/suite');
const { browserSkipReason, axeViolations } = require('./fixtures/page-tools');
const { STATES, REMOTE_HOST, reachState } = require('./fixtures/page-states');

const SCREENSHOT_DIR = path.join(process.env.LF_BUILD_DIR || path.join(SOURCE_DIR, 'build'), 'screenshots');
const VIEWPORT = { width: 390, height: 844 };

// The families made for each script that a Linux machine may have (Debian's
// fonts-noto-cjk, fonts-noto-core and fonts-noto-ui-core), in the page's
// order: the first one installed must draw the script's own letters, ahead of
// the system's face (DejaVu Sans, which has Arabic letters too).
const SCRIPT_FONTS = {
  ja: ['Noto Sans CJK JP'],
  ko: ['Noto Sans CJK KR'],
  zh: ['Noto Sans CJK SC'],
  ar: ['Noto Sans Arabic', 'Noto Sans Arabic UI'],
};
const LANGUAGES = [
  ['en', 'en-AU'], ['de', 'de-DE'], ['fr', 'fr-FR'], ['es', 'es-ES'], ['it', 'it-IT'], ['nl', 'nl-NL'],
  ['pl', 'pl-PL'], ['pt', 'pt-BR'], ['ja', 'ja-JP'], ['ko', 'ko-KR'], ['zh', 'zh-CN'], ['ar', 'ar-EG'],
];
const TITLES = new Set(['page-title', 'state-title']);

// What may not begin a Japanese line under strict breaking: the prolonged
// sound mark, small kana and iteration marks, besides the closing
// punctuation that no line of any strictness starts with.
const NO_JAPANESE_LINE_START = /^[ー々〻ゝゞヽヾぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶㇰ-ㇿ、。，．）」』】〕〉》”’：；！？・…‥]/u;
// Phrases that read as one and never split at their space, whatever space it
// is (Han characters may still break from one another, as Chinese lines do).
const UNBROKEN = ['LAN Finder', '最大 /16'];
const HAN = /\p{Script=Han}/u;

/** The installed faces' weights on the CSS scale, by PostScript name (fontconfig's own map). */
function installedFaces() {
  const fc = [0, 40, 50, 55, 75, 80, 100, 180, 200, 205, 210];
  const css = [100, 200, 300, 350, 380, 400, 500, 600, 700, 800, 900];
  const toCSS = (weight) => {
    const i = fc.findIndex((w) => w >= weight);
    if (i <= 0) return css[Math.max(i, 0)];
    return css[i - 1] + ((weight - fc[i - 1]) * (css[i] - css[i - 1])) / (fc[i] - fc[i - 1]);
  };
  const faces = new Map();
  const families = new Set();
  let listing = '';
  try {
    listing = execFileSync('fc-list', ['-f', '%{postscriptname}\t%{weight}\t%{family}\n'], { encoding: 'utf8' });
  } catch {
    // no fontconfig: no system font is known
  }
  for (const line of listing.split('\n')) {
    const [name, weight, family] = line.split('\t');
    if (!family) continue;
    for (const one of family.split(',')) families.add(one);
    if (/^\d+$/.test(weight)) faces.set(name, toCSS(Number(weight)));
  }
  return { faces, families };
}

/** In the page: each shown block's text with a line feed where its lines break. */
function measureLines() {
  const hidden = (el) => el.getClientRects().length === 0 || el.closest('.screen-reader-only, .copy-buffer, svg, noscript');
  const blockOf = (el) => {
    while (getComputedStyle(el).display === 'inline' && el.parentElement) el = el.parentElement;
    return el;
  };
  const name = (el) => (el.id ? `#${el.id}` : `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`);
  const blocks = new Map();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.parentElement || hidden(node.parentElement)) continue;
    const block = blockOf(node.parentElement);
    if (!blocks.has(block)) blocks.set(block, []);
    const chars = blocks.get(block);
    for (let i = 0; i < node.data.length;) {
      const char = String.fromCodePoint(node.data.codePointAt(i));
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + char.length);
      const box = [...range.getClientRects()].find((r) => r.width > 0 && r.height > 0);
      chars.push({ char, box: box && { top: box.top, bottom: box.bottom, left: box.left, right: box.right } });
      i += char.length;
    }
  }
  const result = [];
  for (const [block, chars] of blocks) {
    // A character starts a new line when its box sits lower than the last
    // one's by more than half a box: fonts of one line differ less than that.
    let text = '';
    let last = null;
    const edges = block.getBoundingClientRect();
    const outside = chars.some(({ box }) => box && (box.left < edges.left - 1 || box.right > edges.right + 1));
    for (const { char, box } of chars) {
      if (box && !/\s/u.test(char)) {
        const middle = (box.top + box.bottom) / 2;
        if (last && middle - last.middle > Math.min(box.bottom - box.top, last.height) / 2) text += '\n';
        last = { middle, height: box.bottom - box.top };
      }
      text += char;
    }
    if (text.trim()) result.push({ where: name(block), text, outside });
  }
  return result;
}

/** What the lines of one block do wrong in `language`. */
function lineProblems(language, { where, text, outside }) {
  const problems = [];
  if (outside) problems.push(`${where}: text passes the edge of its box: ${JSON.stringify(text)}`);
  const lines = text.split('\n');
  const shown = JSON.stringify(text);
  for (const phrase of UNBROKEN) {
    const pattern = new RegExp([...phrase].map((c) => (c === ' ' ? '[ \\u00a0]' : c.replace(/[/.]/g, '\\$&'))).join('\\n?'), 'u');
    const match = text.match(pattern);
    const split = match && [...match[0].matchAll(/\n/g)].some(({ index }) =>
      !HAN.test(match[0][index - 1]) || !HAN.test(match[0][index + 1]));
    if (split) problems.push(`${where}: "${phrase}" splits: ${shown}`);
  }
  for (let i = 1; i < lines.length; i++) {
    const end = lines[i - 1].at(-1);
    const start = lines[i][0];
    if (language === 'ko' && /\p{L}/u.test(end) && /\p{L}/u.test(start)) {
      problems.push(`${where}: a Korean word breaks at "${end}|${start}": ${shown}`);
    }
    if (language === 'ja' && NO_JAPANESE_LINE_START.test(lines[i].trimStart())) {
      problems.push(`${where}: a line starts with "${lines[i].trimStart()[0]}": ${shown}`);
    }
  }
  if ((language === 'ja' || language === 'zh') && lines.length > 1) {
    const letters = lines.at(-1).replace(/[\p{P}\p{Z}\p{Cf}]/gu, '');
    if ([...letters].length < 2) problems.push(`${where}: the last line holds one character: ${shown}`);
  }
  return problems;
}

/** Every shown element with text of its own, and the fonts that drew it (through the debugging protocol). */
async function fontsByElement(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
  const elements = [];
  const attributesOf = (node) =>
    Object.fromEntries((node.attributes || []).flatMap((value, i, all) => (i % 2 ? [] : [[value, all[i + 1]]])));
  const visit = (node, inTitle) => {
    if (node.nodeType !== 1) {
      for (const child of node.children || []) visit(child, inTitle);
      return;
    }
    const attributes = attributesOf(node);
    const title = inTitle || TITLES.has(attributes.id);
    const ownText = (node.children || []).some((child) => child.nodeType === 3 && child.nodeValue.trim());
    if (ownText && !['SCRIPT', 'STYLE', 'TITLE', 'NOSCRIPT'].includes(node.nodeName)) {
      elements.push({ node, attributes, title });
    }
    for (const child of node.children || []) visit(child, title);
  };
  visit(root, false);
  const result = [];
  for (const { node, attributes, title } of elements) {
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId: node.nodeId });
    if (fonts.length === 0) continue; // not drawn
    const { computedStyle } = await cdp.send('CSS.getComputedStyleForNode', { nodeId: node.nodeId });
    const style = (prop) => computedStyle.find((p) => p.name === prop).value;
    const classes = attributes.class ? '.' + attributes.class.split(' ').join('.') : '';
    const where = attributes.id ? `#${attributes.id}` : node.localName + classes;
    const monospace = style('font-family').includes('monospace');
    result.push({ where, title, weight: Number(style('font-weight')), monospace, fonts });
  }
  await cdp.detach();
  return result;
}

/** What the fonts of one element do wrong in `language`. */
function fontProblems(language, element, installed) {
  const problems = [];
  const own = SCRIPT_FONTS[language] && SCRIPT_FONTS[language].find((family) => installed.families.has(family));
  if (element.monospace) return problems; // addresses: digits in the system's monospace face
  for (const font of element.fonts) {
    const drawnBy = `${element.where} drawn by ${font.familyName} (${font.postScriptName}, ${font.glyphCount} glyphs)`;
    if (font.isCustomFont) {
      // The page's one web font, named by its default instance ("Outfit Thin").
      if (!/^Outfit\b/.test(font.familyName)) problems.push(drawnBy);
      continue;
    }
    if (!SCRIPT_FONTS[language]) {
      problems.push(`${drawnBy}, not the page's own font`);
    } else if (own && font.familyName !== own) {
      problems.push(`${drawnBy}, not ${own}`);
    } else if (element.title) {
      const weight = installed.faces.get(font.postScriptName);
      if (weight !== element.weight) problems.push(`${drawnBy} at weight ${weight} beside Outfit at ${element.weight}`);
    }
  }
  return problems;
}

describe('the page\'s type, at a phone\'s width', { skip: browserSkipReason() }, () => {
  const suite = siteSuite({ remoteHost: REMOTE_HOST });
  let installed = null;

  before(() => {
    installed = installedFaces();
    fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
  });

  for (const [language, locale] of LANGUAGES) {
    it(`${locale}: every state's fonts, title weights and line breaks, axe-core clean`, async (t) => {
      const families = SCRIPT_FONTS[language] || [];
      if (families.length > 0 && !families.some((family) => installed.families.has(family))) {
        t.diagnostic(`none of ${families.join(', ')} is installed: which font draws the script is not checked`);
      }
      const found = { fonts: [], breaks: [], axe: [] };
      for (const state of STATES) {
        const page = await reachState(state, suite, { locale, viewport: VIEWPORT });
        await page.screenshot({ path: path.join(SCREENSHOT_DIR, `type-${language}-${state.name}.png`) });
        const where = (problem) => `${state.name}: ${problem}`;
        for (const element of await fontsByElement(page)) {
          found.fonts.push(...fontProblems(language, element, installed).map(where));
        }
        for (const block of await page.evaluate(measureLines)) found.breaks.push(...lineProblems(language, block).map(where));
        found.axe.push(...(await axeViolations(page)).map(where));
        await suite.closeAll();
      }
      assert.deepEqual(found, { fonts: [], breaks: [], axe: [] });
    });
  }
});
