// The chart's web page in a real browser: Debian's chromium, headless, driven
// by playwright-core. The page opens from disk without the network, draws the
// bars where the snapshot's PNG of the same size has them, turns under the
// mouse, and lists the days' labels and counts.
//
// PAGEHIT_SNAPSHOT names the program; the PNGs need an X display (DISPLAY).
// A failing picture comparison leaves its pictures in PAGEHIT_FAILURE_DIR.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const kSnapshot = process.env.PAGEHIT_SNAPSHOT;
const kFailureDir = process.env.PAGEHIT_FAILURE_DIR;
const kCounts = ['1500', '4200', '9999', '3000', '6543'];
const kSize = '600x600';
// Red, green, blue, magenta, yellow: the bars of days 1 to 5.
const kBarColours = [
  [255, 0, 0],
  [0, 255, 0],
  [0, 0, 255],
  [255, 0, 255],
  [255, 255, 0],
];
const kMaxCentreDistance = 10;

let scratch;
let browser;

before(async () => {
  assert.ok(kSnapshot, 'PAGEHIT_SNAPSHOT is not set');
  scratch = mkdtempSync(join(tmpdir(), 'pagehit-web-'));
  // The browser's profile and temporary files go to the scratch folder too.
  process.env.TMPDIR = scratch;
  writeFileSync(join(scratch, 'Daily_pagehit_extracted.txt'), kCounts.join('\n') + '\n');
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
});

after(async () => {
  await browser?.close();
  if (scratch) {
    rmSync(scratch, { recursive: true, force: true });
  }
});

function snapshot(output, options = []) {
  execFileSync(kSnapshot, ['--size', kSize, ...options, output], { cwd: scratch, stdio: 'pipe' });
  return join(scratch, output);
}

// The page opened from disk in a browser that is offline, with every request
// and every console error recorded, once its first view is drawn.
async function openPage(path) {
  const context = await browser.newContext({
    viewport: { width: 1200, height: 800 },
    deviceScaleFactor: 1,
    offline: true,
  });
  const page = await context.newPage();
  const opened = { page, context, url: pathToFileURL(path).href, requests: [], errors: [] };
  page.on('request', (request) => opened.requests.push(request.url()));
  page.on('console', (message) => {
    if (message.type() === 'error') {
      opened.errors.push(message.text());
    }
  });
  page.on('pageerror', (error) => opened.errors.push(String(error)));
  await page.goto(opened.url);
  await page.locator('#pagehit-chart[data-state="drawn"]').waitFor({ timeout: 30000 });
  return opened;
}

async function pictureOfCanvas(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  return page.locator('#pagehit-chart').screenshot();
}

// Decodes PNGs in a blank page of the browser and, for each bar colour, the
// centre of the pixels within 64 levels of it in every channel, with their
// number. With diff set, also the picture of |a - b| as a PNG.
async function colourCentres(pngs, colours, diff = false) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(
      async ({ encoded, colours, diff }) => {
        const images = [];
        for (const base64 of encoded) {
          const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
          const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const context = canvas.getContext('2d');
          context.drawImage(bitmap, 0, 0);
          images.push(context.getImageData(0, 0, bitmap.width, bitmap.height));
        }
        const centres = images.map((image) =>
          colours.map((colour) => {
            let n = 0;
            let x = 0;
            let y = 0;
            for (let i = 0; i < image.data.length; i += 4) {
              if (colour.every((c, k) => Math.abs(image.data[i + k] - c) <= 64)) {
                const pixel = i / 4;
                n += 1;
                x += pixel % image.width;
                y += Math.floor(pixel / image.width);
              }
            }
            return { n, x: x / n, y: y / n };
          }),
        );
        let difference = null;
        const [a, b] = images;
        if (diff && a.width === b.width && a.height === b.height) {
          const canvas = new OffscreenCanvas(a.width, a.height);
          const context = canvas.getContext('2d');
          const out = context.createImageData(a.width, a.height);
          for (let i = 0; i < a.data.length; i += 4) {
            for (let k = 0; k < 3; ++k) {
              out.data[i + k] = Math.abs(a.data[i + k] - b.data[i + k]);
            }
            out.data[i + 3] = 255;
          }
          context.putImageData(out, 0, 0);
          const blob = await canvas.convertToBlob({ type: 'image/png' });
          const bytes = new Uint8Array(await blob.arrayBuffer());
          difference = btoa(Array.from(bytes, (c) => String.fromCharCode(c)).join(''));
        }
        return { centres, difference };
      },
      { encoded: pngs.map((png) => png.toString('base64')), colours, diff },
    );
  } finally {
    await page.close();
  }
}

async function leavePictures(name, pictures) {
  if (!kFailureDir) {
    return;
  }
  const folder = join(kFailureDir, name);
  mkdirSync(folder, { recursive: true });
  for (const [file, png] of Object.entries(pictures)) {
    writeFileSync(join(folder, file), png);
  }
  process.stderr.write(`pictures left in ${folder}\n`);
}

function tableRows(page) {
  return page.$$eval('tbody tr', (rows) =>
    rows.map((row) => [row.cells[0].textContent, row.cells[1].textContent]),
  );
}

test('the page opens from disk with no network request and no console error', async () => {
  const opened = await openPage(snapshot('chart.html'));
  try {
    assert.deepEqual(opened.requests, [opened.url]);
    assert.deepEqual(opened.errors, []);
    assert.equal(await opened.page.locator('#pagehit-message').textContent(), '');
  } finally {
    await opened.context.close();
  }
});

for (const [name, options] of [
  ['fixed labels', []],
  // Longer labels than the fixed ones: the first view is framed wider.
  ['dated labels', ['--first-day', '2024-09-27']],
]) {
  test(`with ${name}, each bar's colour is where the PNG of the same size has it`, async () => {
    const png = readFileSync(snapshot('chart.png', options));
    const opened = await openPage(snapshot('chart.html', options));
    let picture;
    try {
      picture = await pictureOfCanvas(opened.page);
      assert.deepEqual(opened.errors, []);
    } finally {
      await opened.context.close();
    }
    const { centres } = await colourCentres([png, picture], kBarColours);
    const [expected, actual] = centres;
    const faults = [];
    kBarColours.forEach((colour, day) => {
      const [e, a] = [expected[day], actual[day]];
      const distance = Math.hypot(e.x - a.x, e.y - a.y);
      if (e.n < 20 || a.n < 20 || !(distance <= kMaxCentreDistance)) {
        faults.push(`day ${day + 1} (${colour}): PNG ${e.n} px at (${e.x.toFixed(1)}, ` +
          `${e.y.toFixed(1)}), page ${a.n} px at (${a.x.toFixed(1)}, ${a.y.toFixed(1)})`);
      }
    });
    if (faults.length > 0) {
      const { difference } = await colourCentres([png, picture], [], true);
      await leavePictures(name.replace(' ', '-'), {
        'snapshot.png': png,
        'page.png': picture,
        ...(difference ? { 'difference.png': Buffer.from(difference, 'base64') } : {}),
      });
    }
    assert.deepEqual(faults, []);
  });
}

test('a mouse drag turns the picture', async () => {
  const opened = await openPage(snapshot('chart.html'));
  try {
    const before = await pictureOfCanvas(opened.page);
    const box = await opened.page.locator('#pagehit-chart').boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    await opened.page.mouse.move(x, y);
    await opened.page.mouse.down();
    await opened.page.mouse.move(x + 120, y + 40, { steps: 8 });
    await opened.page.mouse.up();
    const after = await pictureOfCanvas(opened.page);
    assert.ok(!before.equals(after), 'the picture is the same after the drag');
    assert.deepEqual(opened.errors, []);
  } finally {
    await opened.context.close();
  }
});

for (const [name, options, labels] of [
  [
    'the fixed labels',
    [],
    ['January 1, 2003', 'January 2, 2003', 'January 3, 2003', 'January 4, 2003', 'January 5, 2003'],
  ],
  [
    'dates over a leap day',
    ['--first-day', '2024-02-27'],
    ['February 27, 2024', 'February 28, 2024', 'February 29, 2024', 'March 1, 2024', 'March 2, 2024'],
  ],
]) {
  test(`the table holds ${name} and the exact counts`, async () => {
    const opened = await openPage(snapshot('chart.html', options));
    try {
      assert.deepEqual(
        await tableRows(opened.page),
        labels.map((label, day) => [label, kCounts[day]]),
      );
    } finally {
      await opened.context.close();
    }
  });
}
