// Times the chart's web page opening cold in Debian's chromium (headless,
// WebGL through SwiftShader): first paint and the chart drawn on its canvas
// (data-state="drawn"), in milliseconds from the start of the navigation.
// Each round opens each page in turn, each in a browser of its own with a
// fresh profile, so that no cache is warm.
//
// Usage: node bench/web_page_timing.mjs ROUNDS PAGE.html...
// Prints each page's size and the medians of its rounds.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = await import(join(repo, 'tests/web/node_modules/playwright-core/index.mjs'));
const kArgs = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
const kTemporary = tmpdir();

const [rounds, ...pages] = process.argv.slice(2);
if (!(Number(rounds) > 0) || pages.length === 0) {
  console.error('usage: node bench/web_page_timing.mjs ROUNDS PAGE.html...');
  process.exit(2);
}

// Notes the time at which the canvas says it is drawn.
function watchForDrawn() {
  new MutationObserver((changes, observer) => {
    for (const change of changes) {
      if (change.target.dataset?.state === 'drawn') {
        window.pagehitDrawnAt = performance.now();
        observer.disconnect();
      }
    }
  }).observe(document, { subtree: true, attributeFilter: ['data-state'] });
}

async function timeOnce(page) {
  const scratch = mkdtempSync(join(kTemporary, 'pagehit-timing-'));
  // The browser's profile and caches go there too.
  process.env.TMPDIR = scratch;
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: kArgs });
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, offline: true });
    await context.addInitScript(watchForDrawn);
    const tab = await context.newPage();
    await tab.goto(pathToFileURL(resolve(page)).href);
    await tab.locator('#pagehit-chart[data-state="drawn"]').waitFor({ state: 'attached', timeout: 60000 });
    // The paint's time comes a frame or so after the paint.
    return await tab.evaluate(() => new Promise((resolve) => {
      new PerformanceObserver((entries, observer) => {
        const paint = entries.getEntriesByName('first-paint')[0];
        if (paint) {
          observer.disconnect();
          resolve({ paint: paint.startTime, drawn: window.pagehitDrawnAt });
        }
      }).observe({ type: 'paint', buffered: true });
    }));
  } finally {
    await browser.close();
    rmSync(scratch, { recursive: true, force: true });
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const times = pages.map(() => []);
for (let round = 0; round < Number(rounds); ++round) {
  for (const [i, page] of pages.entries()) {
    times[i].push(await timeOnce(page));
  }
}
console.log('| page | bytes | gzip -9 | first paint (ms) | chart drawn (ms) |');
console.log('|---|---|---|---|---|');
for (const [i, page] of pages.entries()) {
  const text = readFileSync(page);
  const paint = median(times[i].map((t) => t.paint)).toFixed(1);
  const drawn = median(times[i].map((t) => t.drawn)).toFixed(1);
  console.log(`| ${page} | ${text.length} | ${gzipSync(text, { level: 9 }).length} | ${paint} | ${drawn} |`);
}
