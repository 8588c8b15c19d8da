// The chart's web page in a real browser: Debian's chromium, headless, driven
// by playwright-core. The page opens from disk without the network, draws the
// viewer's scene with its bars where the snapshot's PNG of the same size has
// them, carries each bar's count at its end as the chart turns (the report
// chart's and the viewer's), keeps the report's labels apart for counts of
// every size, tells the period and what was counted from the count record,
// fits the screen, and says why where it cannot draw.
//
// PAGEHIT_SNAPSHOT names the program; the PNGs need an X display (DISPLAY).
// A failing picture comparison leaves its pictures in PAGEHIT_FAILURE_DIR.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';
import axe from 'axe-core';
import { chromium } from 'playwright-core';

const kSnapshot = process.env.PAGEHIT_SNAPSHOT;
const kFailureDir = process.env.PAGEHIT_FAILURE_DIR;
const kCounts = ['1500', '4200', '9999', '3000', '6543'];
const kShownCounts = ['1,500', '4,200', '9,999', '3,000', '6,543'];
const kSize = '600x600';
// Red, green, blue, magenta, yellow: the viewer's bars of days 1 to 5.
const kBarColours = [
  [255, 0, 0],
  [0, 255, 0],
  [0, 0, 255],
  [255, 0, 255],
  [255, 255, 0],
];
// The report chart's: its blue lighter.
const kReportColours = [
  [255, 0, 0],
  [0, 255, 0],
  [128, 128, 255],
  [255, 0, 255],
  [255, 255, 0],
];
// The page's two looks: the report chart, by default, and the viewer's scene.
const kLooks = [
  { look: 'report', options: [], colours: kReportColours },
  { look: 'viewer', options: ['--as-viewer'], colours: kBarColours },
];
const kAsViewer = ['--as-viewer'];
const kMaxCentreDistance = 10;
const kBrowserArgs = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
const kExampleData = join(dirname(fileURLToPath(import.meta.url)), '../../data/Daily_pagehit_extracted.txt');
// What a page may weigh, in bytes as written and gzip-compressed.
const kMaxPageBytes = 450 * 1000;
const kMaxPageGzipBytes = 120 * 1000;

// A count record as pagehit-extract writes it: page views of December 17 to
// 21, 2026, from 15 logs whose last line is at 08:03 on the 21st.
const kRecordCounts = [28619, 31207, 29950, 30412, 9803];
const kRecord = {
  counts: kRecordCounts,
  days: ['2026-12-17', '2026-12-18', '2026-12-19', '2026-12-20', '2026-12-21'],
  coverage: ['', '', '', '', 'until 08:03'],
  pages: true,
  utc: false,
  logs: ['/var/log/nginx/access.log', '/var/log/nginx/access.log.1'].concat(
    Array.from({ length: 13 }, (_, i) => `/var/log/nginx/access.log.${i + 2}.gz`),
  ),
  span: { first: '2026-12-08T00:00:04', last: '2026-12-21T08:03:41' },
  made: '2026-12-22T08:05:00Z',
};

let scratch;
let browser;

before(async () => {
  assert.ok(kSnapshot, 'PAGEHIT_SNAPSHOT is not set');
  scratch = mkdtempSync(join(tmpdir(), 'pagehit-web-'));
  // The browser's profile and temporary files go to the scratch folder too.
  process.env.TMPDIR = scratch;
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: kBrowserArgs });
});

after(async () => {
  await browser?.close();
  if (scratch) {
    rmSync(scratch, { recursive: true, force: true });
  }
});

// The snapshot's output in a folder of its own, made from these counts and,
// where given, this count record beside them.
function snapshot(output, { options = [], counts = kCounts, record, size = kSize } = {}) {
  const folder = mkdtempSync(join(scratch, 'chart-'));
  writeFileSync(join(folder, 'Daily_pagehit_extracted.txt'), counts.join('\n') + '\n');
  if (record) {
    writeFileSync(join(folder, 'Daily_pagehit_extracted.json'), JSON.stringify(record, null, 2));
  }
  execFileSync(kSnapshot, ['--size', size, ...options, output], { cwd: folder, stdio: 'pipe' });
  return join(folder, output);
}

// The page opened from disk in a browser that is offline, with every request
// and every console error recorded, once its first view is drawn (or, with
// drawn false, once it has given up; with JavaScript off, once loaded).
async function openPage(path, { viewport = { width: 1200, height: 800 }, deviceScaleFactor = 1,
  hasTouch = false, drawn = true, initScript, inBrowser = browser, colorScheme = 'light',
  javaScriptEnabled = true } = {}) {
  const context = await inBrowser.newContext(
    { viewport, deviceScaleFactor, hasTouch, offline: true, colorScheme, javaScriptEnabled });
  if (initScript) {
    await context.addInitScript(initScript);
  }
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
  if (javaScriptEnabled) {
    const state = drawn ? 'drawn' : 'failed';
    await page.locator(`#pagehit-chart[data-state="${state}"]`).waitFor({ state: 'attached', timeout: 30000 });
  }
  return opened;
}

async function nextFrame(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
}

// The canvas as drawn, without the labels over it.
async function pictureOfCanvas(page) {
  await nextFrame(page);
  await page.locator('.pagehit-labels').evaluate((layer) => { layer.style.visibility = 'hidden'; });
  const picture = await page.locator('#pagehit-chart').screenshot();
  await page.locator('.pagehit-labels').evaluate((layer) => { layer.style.visibility = ''; });
  return picture;
}

async function drag(page, dx, dy, button = 'left') {
  const box = await page.locator('#pagehit-chart').boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await page.mouse.move(x, y);
  await page.mouse.down({ button });
  await page.mouse.move(x + dx, y + dy, { steps: 8 });
  await page.mouse.up({ button });
}

// Fingers on the touch screen from the canvas's centre, each starting dx
// away from it (in pixels, sideways) and moving by its own dx: as a touch
// screen sends them, in eight steps.
async function touch(page, fingers) {
  const box = await page.locator('#pagehit-chart').boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  const client = await page.context().newCDPSession(page);
  const at = (share) => fingers.map(({ from, dx, dy = 0 }, id) =>
    ({ id, x: x + from + share * dx, y: y + share * dy }));
  await client.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(0) });
  for (let step = 1; step <= 8; ++step) {
    await client.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(step / 8) });
  }
  await client.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await client.detach();
}

// Decodes PNGs in a blank page of the browser and, for each colour, the
// pixels within 64 levels of it in every channel (with rows, only those in
// the colour's rows [top, bottom]): their number, their centre and their
// leftmost and rightmost columns. With diff set, also the picture of |a - b|
// as a PNG.
async function colourCentres(pngs, colours, { diff = false, rows = [] } = {}) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(
      async ({ encoded, colours, diff, rows }) => {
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
          colours.map((colour, c) => {
            const [top, bottom] = rows[c] ?? [0, image.height];
            let n = 0;
            let x = 0;
            let y = 0;
            let left = Infinity;
            let right = -Infinity;
            for (let i = 0; i < image.data.length; i += 4) {
              const pixel = i / 4;
              const row = Math.floor(pixel / image.width);
              if (row >= top && row <= bottom &&
                colour.every((level, k) => Math.abs(image.data[i + k] - level) <= 64)) {
                const column = pixel % image.width;
                n += 1;
                x += column;
                y += row;
                left = Math.min(left, column);
                right = Math.max(right, column);
              }
            }
            return { n, x: x / n, y: y / n, left, right };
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
      { encoded: pngs.map((png) => png.toString('base64')), colours, diff, rows },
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

// The labels over the canvas, of a role or all, in the page's order: text,
// role, side, whether shown, box and the gap (in CSS pixels) that the
// page's view gives them.
function pageLabels(page, role = 'label') {
  return page.$$eval(`.pagehit-${role}`, (elements) => {
    const view = JSON.parse(document.getElementById('pagehit-view').textContent);
    const all = [...document.querySelectorAll('.pagehit-label')];
    return elements.map((element) => {
      const box = element.getBoundingClientRect();
      const style = getComputedStyle(element);
      const { gap, role } = view.labels[all.indexOf(element)];
      return { text: element.textContent, role, side: element.dataset.side,
        shown: style.display !== 'none' && style.visibility !== 'hidden',
        gap: gap * parseFloat(style.fontSize),
        left: box.left, right: box.right, top: box.top, bottom: box.bottom };
    });
  });
}

const countLabels = (page) => pageLabels(page, 'count');

// Each pair of labels whose boxes intersect, as "a over b".
function overlapping(labels) {
  return labels.flatMap((a, i) => labels.slice(i + 1)
    .filter((b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
    .map((b) => `${a.text} over ${b.text}`));
}

// Where each count is not at its bar's end in picture (the canvas without
// the labels): beside the end, at the bar's height, the way the bar runs,
// its gap away; or just above the bar, ending where it ends. The bar is
// looked for in the rows where the count says it is, in the bar's colour.
async function countsAwayFromBars(page, picture, colours) {
  const origin = await page.locator('#pagehit-chart').boundingBox();
  const labels = await countLabels(page);
  const rows = labels.map((label) => {
    const y = (label.side === 'above' ? label.bottom + label.gap / 2 : (label.top + label.bottom) / 2) - origin.y;
    return [y - 4, y + 4];
  });
  const { centres } = await colourCentres([picture], colours, { rows });
  const faults = [];
  labels.forEach((label, day) => {
    const { gap } = label;
    const bar = centres[0][day];
    const left = origin.x + bar.left;
    const right = origin.x + bar.right + 1;
    const at = {
      right: Math.abs(label.left - right - gap) <= 4,
      left: Math.abs(left - label.right - gap) <= 4,
      above: Math.abs(label.right - right) <= 4 || Math.abs(label.left - left) <= 4,
    }[label.side];
    if (bar.n < 3 || !label.shown || !at) {
      faults.push(`day ${day + 1}: ${label.text} ${label.side} at x ${label.left.toFixed(1)} to ` +
        `${label.right.toFixed(1)}, y ${label.top.toFixed(1)} to ${label.bottom.toFixed(1)}; ` +
        `${bar.n} pixels of the bar at its height, x ${left} to ${right}`);
    }
  });
  return faults;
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

// A record may hold names of any length, up to its 16 MB: the page shows
// each cut to its ends, 50 logs at most and three sites, and so weighs what
// the example's does.
const kHugeName = 'a'.repeat(15 << 20);
for (const [name, record, shown] of [
  ['the example data'],
  ['a record of 60 logs, one with a name of 15 MB',
    { ...kRecord, logs: [`/var/log/${kHugeName}/access.log`, ...kRecord.logs,
      ...Array.from({ length: 44 }, (_, i) => `/srv/www/site${i}/access.log`)] },
    { logs: 51, longest: 120, last: 'and 10 more', heading: 'Page views, December 17–21, 2026' }],
  ['a record of 5 sites, one with a name of 15 MB',
    { ...kRecord, sites: [`www.${kHugeName}.example`, 'a.example', 'b.example', 'c.example', 'd.example'] },
    { logs: 15, longest: 31, last: kRecord.logs.at(-1),
      heading: `Page views of www.${'a'.repeat(55)}…${'a'.repeat(52)}.example, a.example, b.example ` +
        'and 2 other sites, December 17–21, 2026' }],
]) {
  test(`the page of ${name} weighs at most 450 KB, 120 KB gzip-compressed, and makes no request`,
    async (t) => {
      let path;
      if (record) {
        path = snapshot('chart.html', { counts: kRecordCounts, record, size: '1000x1000' });
      } else {
        const folder = mkdtempSync(join(scratch, 'example-'));
        writeFileSync(join(folder, 'Daily_pagehit_extracted.txt'), readFileSync(kExampleData));
        execFileSync(kSnapshot, ['chart.html'], { cwd: folder, stdio: 'pipe' });
        path = join(folder, 'chart.html');
      }
      const page = readFileSync(path);
      const weight = { bytes: page.length, gzipped: gzipSync(page, { level: 9 }).length };
      t.diagnostic(`the page of ${name}: ${weight.bytes} bytes, ${weight.gzipped} gzip-compressed`);
      assert.deepEqual(
        { bytes: weight.bytes <= kMaxPageBytes, gzipped: weight.gzipped <= kMaxPageGzipBytes },
        { bytes: true, gzipped: true }, JSON.stringify(weight));
      const opened = await openPage(path);
      try {
        assert.deepEqual(opened.requests, [opened.url]);
        assert.deepEqual(opened.errors, []);
        if (shown) {
          assert.deepEqual(await opened.page.evaluate(() => {
            const logs = [...document.querySelectorAll('.logs li')].map((item) => item.textContent);
            return { logs: logs.length, longest: Math.max(...logs.map((log) => [...log].length)),
              last: logs.at(-1), heading: document.querySelector('h1').textContent };
          }), shown);
        }
      } finally {
        await opened.context.close();
      }
    });
}

for (const [name, options] of [
  ['fixed labels', kAsViewer],
  // Longer labels than the fixed ones: the first view is framed wider.
  ['dated labels', [...kAsViewer, '--first-day', '2024-09-27']],
]) {
  test(`in the viewer's scene with ${name}, each bar's colour is where the PNG of the same size has it`, async () => {
    const png = readFileSync(snapshot('chart.png', { options }));
    const opened = await openPage(snapshot('chart.html', { options }));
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
      const { difference } = await colourCentres([png, picture], [], { diff: true });
      await leavePictures(name.replace(' ', '-'), {
        'snapshot.png': png,
        'page.png': picture,
        ...(difference ? { 'difference.png': Buffer.from(difference, 'base64') } : {}),
      });
    }
    assert.deepEqual(faults, []);
  });
}

for (const { look, options, colours } of kLooks) {
  test(`in the ${look}'s look, the five counts, with separators, stand at their bars' ends and ` +
    'follow a turn and a move', async () => {
    const opened = await openPage(snapshot('chart.html', { options }));
    try {
      const { page } = opened;
      assert.deepEqual((await countLabels(page)).map((label) => label.text), kShownCounts);
      const pictures = {};
      const faults = [];
      let placed = await countLabels(page);
      // A small turn, that keeps the bars' fronts lit to their colours; then a
      // move with Shift held.
      for (const [name, dx, dy, shift] of [['first view', 0, 0], ['turned', 40, 0],
        ['moved', 80, 50, true]]) {
        if (shift) {
          await page.keyboard.down('Shift');
        }
        if (dx !== 0) {
          await drag(page, dx, dy);
        }
        await page.keyboard.up('Shift');
        pictures[`${name}.png`] = await pictureOfCanvas(page);
        const labels = await countLabels(page);
        if (dx !== 0 && !labels.some((label, day) => Math.abs(label.left - placed[day].left) > 5)) {
          faults.push(`${name}: no count moved`);
        }
        placed = labels;
        faults.push(...(await countsAwayFromBars(page, pictures[`${name}.png`], colours))
          .map((fault) => `${name}: ${fault}`));
      }
      if (faults.length > 0) {
        await leavePictures(`counts-${look}`, { ...pictures, 'page.png': await page.screenshot() });
      }
      assert.deepEqual(faults, []);
      assert.deepEqual(opened.errors, []);
    } finally {
      await opened.context.close();
    }
  });
}

// A count stands beyond its bar's end only where the picture has room for it
// and its gap; else above the bar. The longest bar's count is made as wide
// as the room less its gap, then wider by a pixel less than the gap.
test('a count goes beyond its bar only where it has room for its gap, else above it', async () => {
  const opened = await openPage(snapshot('chart.html'));
  try {
    const { page } = opened;
    const canvas = await page.locator('#pagehit-chart').boundingBox();
    const [, , longest] = await countLabels(page);
    assert.equal(longest.side, 'right');
    const room = canvas.x + canvas.width - (longest.left - longest.gap);
    const sides = [];
    for (const spare of [longest.gap + 1, longest.gap - 1]) {
      await page.locator('.pagehit-count').nth(2).evaluate((element, width) => {
        element.style.minWidth = `${width}px`;
        // A wheel's step of nothing draws the same view again.
        document.getElementById('pagehit-chart').dispatchEvent(
          new WheelEvent('wheel', { deltaY: 0, cancelable: true }));
      }, room - spare);
      await nextFrame(page);
      await nextFrame(page);
      sides.push((await countLabels(page))[2].side);
    }
    assert.deepEqual(sides, ['right', 'above']);
  } finally {
    await opened.context.close();
  }
});

// The report chart's labels for the counts of every size of site, as the
// browser lays them out: each shown, none over another, each inside the
// picture, each count as written, on a wide screen and on a phone.
const kDays = ['2026-12-18', '2026-12-19', '2026-12-20', '2026-12-21', '2026-12-22'];
for (const [name, counts, shown, record] of [
  ['a small site', [48, 73, 61, 55, 70], ['48', '73', '61', '55', '70']],
  ['close counts', [2579, 2893, 2896, 2610, 2700], ['2,579', '2,893', '2,896', '2,610', '2,700']],
  ['a medium site with a partial day', [11103, 10886, 11457, 10073, 2361],
    ['11,103', '10,886', '11,457', '10,073', '2,361\nuntil 08:03 server time'], true],
  ['a large site', [0, 1234567, 3500000, 987654, 2000000],
    ['0', '1,234,567', '3,500,000', '987,654', '2,000,000']],
  ['nothing but zeros', [0, 0, 0, 0, 0], ['0', '0', '0', '0', '0']],
  ['up to a billion', [1000000000, 999999999, 5, 0, 123456789],
    ['1,000,000,000', '999,999,999', '5', '0', '123,456,789']],
]) {
  test(`the report's labels for ${name} stand clear of each other inside the picture`, async () => {
    const path = snapshot('chart.html', {
      counts, size: '1000x1000',
      ...(record ? { record: { ...kRecord, counts, days: kDays,
        span: { first: '2026-12-08T00:00:04', last: '2026-12-22T08:03:41' } } } : {}),
    });
    for (const viewport of [{ width: 1200, height: 800 }, { width: 390, height: 844 }]) {
      const opened = await openPage(path, { viewport });
      try {
        const { page } = opened;
        const canvas = await page.locator('#pagehit-chart').boundingBox();
        const labels = await pageLabels(page);
        assert.deepEqual((await countLabels(page)).map((label) => label.text), shown);
        const faults = overlapping(labels);
        for (const a of labels) {
          if (a.left < canvas.x || a.top < canvas.y || a.right > canvas.x + canvas.width ||
            a.bottom > canvas.y + canvas.height) {
            faults.push(`${a.text} out of the picture`);
          }
          if (!a.shown) {
            faults.push(`${a.text} hidden`);
          }
        }
        if (faults.length > 0) {
          await leavePictures(`labels-${name.replaceAll(' ', '-')}-${viewport.width}`,
            { 'page.png': await page.screenshot() });
        }
        assert.deepEqual(faults, [], `at ${viewport.width} × ${viewport.height}`);
        assert.deepEqual(opened.errors, []);
      } finally {
        await opened.context.close();
      }
    }
  });
}

test('a mouse drag turns the picture', async () => {
  const opened = await openPage(snapshot('chart.html'));
  try {
    const before = await pictureOfCanvas(opened.page);
    await drag(opened.page, 120, 40);
    const after = await pictureOfCanvas(opened.page);
    assert.ok(!before.equals(after), 'the picture is the same after the drag');
    assert.deepEqual(opened.errors, []);
  } finally {
    await opened.context.close();
  }
});

// Where the third day's bar (the longest, and blue as nothing else is) is
// drawn after each gesture, against the first view: longer where the chart
// is zoomed in, moved as far as the pointer where it is moved, shorter on
// the screen where it is turned about the view-up (by 36 degrees, which
// keeps its front lit to within 64 levels of its colour).
for (const [name, hasTouch, gesture, fits] of [
  ['the wheel zooms in', false, (page) => page.mouse.wheel(0, -300),
    (before, after) => after.width > 1.1 * before.width],
  ['a right-drag upwards zooms in', false, (page) => drag(page, 0, -250, 'right'),
    (before, after) => after.width > 1.1 * before.width],
  ['a middle-drag moves the chart with the pointer', false, (page) => drag(page, 60, 30, 'middle'),
    (before, after) => Math.abs(after.left - before.left - 60) <= 3 && Math.abs(after.y - before.y - 30) <= 3],
  ['one finger turns the chart', true, (page) => touch(page, [{ from: 0, dx: 60 }]),
    (before, after) => after.width < 0.9 * before.width],
  ['two fingers moving apart zoom in', true,
    (page) => touch(page, [{ from: -40, dx: -60 }, { from: 40, dx: 60 }]),
    (before, after) => after.width > 1.1 * before.width],
]) {
  for (const { look, options, colours } of kLooks) {
    test(`in the ${look}'s look, ${name}`, async () => {
      const opened = await openPage(snapshot('chart.html', { options }), { hasTouch });
      try {
        const bar = async () => {
          const { centres } = await colourCentres([await pictureOfCanvas(opened.page)], [colours[2]]);
          const { n, left, right, y } = centres[0][0];
          return { n, left, width: right - left + 1, y };
        };
        const before = await bar();
        await opened.page.locator('#pagehit-chart').hover();
        await gesture(opened.page);
        const after = await bar();
        assert.ok(before.n > 20 && after.n > 20 && fits(before, after),
          `before: ${JSON.stringify(before)}, after: ${JSON.stringify(after)}`);
        assert.deepEqual(opened.errors, []);
      } finally {
        await opened.context.close();
      }
    });
  }
}

// Lit by the headlight, flat letters turned away from it would darken by the
// cosine of their turn: a third as bright after turning by 72 degrees.
test('the viewer\'s title and date labels stay as bright as the chart turns', async () => {
  const opened = await openPage(snapshot('chart.html', { options: kAsViewer }));
  try {
    const white = async () => {
      const { centres } = await colourCentres([await pictureOfCanvas(opened.page)], [[255, 255, 255]]);
      return centres[0][0].n;
    };
    const before = await white();
    // A drag turns by a full turn per canvas height: 120 of 600 pixels is 72 degrees.
    await drag(opened.page, 120, 0);
    const after = await white();
    assert.ok(before > 1000, `only ${before} white pixels in the first view`);
    assert.ok(after > 0.25 * before, `${before} white pixels before the turn, ${after} after`);
  } finally {
    await opened.context.close();
  }
});

for (const [name, options, labels] of [
  [
    'the viewer\'s fixed labels',
    kAsViewer,
    ['January 1, 2003', 'January 2, 2003', 'January 3, 2003', 'January 4, 2003', 'January 5, 2003'],
  ],
  // No year invented.
  ['the report\'s days of no date', [], ['Day 1', 'Day 2', 'Day 3', 'Day 4', 'Day 5']],
  [
    'dates over a leap day',
    ['--first-day', '2024-02-27'],
    ['February 27, 2024', 'February 28, 2024', 'February 29, 2024', 'March 1, 2024', 'March 2, 2024'],
  ],
]) {
  test(`the table holds ${name} and the exact counts`, async () => {
    const opened = await openPage(snapshot('chart.html', { options }));
    try {
      assert.deepEqual(
        await tableRows(opened.page),
        labels.map((label, day) => [label, kShownCounts[day]]),
      );
    } finally {
      await opened.context.close();
    }
  });
}

test('the count record gives the title, the heading and the partial day', async () => {
  const opened = await openPage(snapshot('chart.html', { counts: kRecordCounts, record: kRecord }));
  try {
    const { page } = opened;
    assert.equal(await page.title(), 'Page views, December 17–21, 2026');
    assert.equal(await page.locator('h1').textContent(), 'Page views, December 17–21, 2026');
    assert.equal(
      await page.locator('.about').textContent(),
      'assets, errors and crawlers left out · 15 logs, December 8 to 21 · made December 22, ' +
        '2026, 08:05 UTC',
    );
    assert.deepEqual(await tableRows(page), [
      ['December 17, 2026', '28,619'],
      ['December 18, 2026', '31,207'],
      ['December 19, 2026', '29,950'],
      ['December 20, 2026', '30,412'],
      ['December 21, 2026 until 08:03 server time', '9,803'],
    ]);
    assert.ok(await page.locator('tbody tr:last-child .coverage').isVisible());
    assert.deepEqual((await countLabels(page)).map((label) => label.text),
      ['28,619', '31,207', '29,950', '30,412', '9,803\nuntil 08:03 server time']);
  } finally {
    await opened.context.close();
  }
});

for (const [name, counts, note] of [
  ['a small site\'s counts', ['685', '1200', '0', '40', '2999'], true],
  ['counts of a thousand and more', kCounts, false],
]) {
  test(`in the viewer's scene with ${name}, the note of counts that draw no bar is ${note ? 'there' : 'not there'}`,
    async () => {
      const opened = await openPage(snapshot('chart.html', { counts, options: kAsViewer }));
      try {
        const shown = await opened.page.locator('.note').isVisible();
        assert.equal(shown, note);
        if (note) {
          assert.equal(await opened.page.locator('.note').textContent(),
            'Bars are drawn in whole thousands: a count below 1,000 draws no bar (the numbers are exact).');
        }
      } finally {
        await opened.context.close();
      }
    });
}

test('at 1280 × 800 the chart and the whole table are in view; at 390 × 844 nothing scrolls sideways',
  async () => {
    // The longest page: a heading with the record's line, and the viewer's small-counts note.
    const counts = [28619, 31207, 29950, 30412, 803];
    const path = snapshot('chart.html',
      { counts, record: { ...kRecord, counts }, size: '1000x1000', options: kAsViewer });
    // The last: the 1280 × 800 window made smaller, which the canvas follows.
    for (const [width, height, resized] of [[1280, 800], [390, 844], [1280, 800, [900, 560]]]) {
      const opened = await openPage(path, { viewport: { width, height } });
      try {
        if (resized) {
          await opened.page.setViewportSize({ width: resized[0], height: resized[1] });
          await nextFrame(opened.page);
          await nextFrame(opened.page);
        }
        const layout = await opened.page.evaluate(() => {
          const box = (selector) => document.querySelector(selector).getBoundingClientRect().toJSON();
          const canvas = document.getElementById('pagehit-chart');
          return { chart: box('#pagehit-chart-box'), table: box('table'), note: box('.note'),
            scrollWidth: document.documentElement.scrollWidth,
            scrollHeight: document.documentElement.scrollHeight,
            buffer: [canvas.width, canvas.height] };
        });
        const where = `at ${resized ?? [width, height]}: ${JSON.stringify(layout)}`;
        assert.ok(layout.scrollWidth <= (resized?.[0] ?? width), where);
        // The canvas follows its box, in the proportions of --size.
        assert.deepEqual(layout.buffer, [Math.floor(layout.chart.width), Math.floor(layout.chart.height)], where);
        assert.ok(Math.abs(layout.chart.width - layout.chart.height) < 1, where);
        if (width === 1280 && !resized) {
          assert.ok(layout.scrollHeight <= height, where);
          for (const box of [layout.chart, layout.table, layout.note]) {
            assert.ok(box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height, where);
          }
          assert.ok(layout.chart.width >= 600, where);
        }
      } finally {
        await opened.context.close();
      }
    }
  });

// A browser that refuses any canvas larger than 64 × 64 pixels, as one
// without the memory for the chart's would.
function refuseLargeCanvases() {
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (...args) {
    return this.width * this.height > 64 * 64 ? null : getContext.apply(this, args);
  };
}

for (const [name, args, initScript, message] of [
  ['without WebGL', ['--disable-webgl'], undefined,
    'This browser cannot draw the chart because WebGL 2 is turned off or missing; the counts ' +
      'are in the table.'],
  ['where the browser refuses the canvas', [], refuseLargeCanvases,
    'This browser cannot draw the chart: it refused a canvas of 600 × 600 pixels; the counts are ' +
      'in the table.'],
]) {
  test(`${name}, the chart's place says why, and the heading and the table stay`, async () => {
    const inBrowser = args.length > 0
      ? await chromium.launch({ executablePath: '/usr/bin/chromium', args: [...kBrowserArgs, ...args] })
      : browser;
    try {
      const opened = await openPage(snapshot('chart.html', { options: ['--first-day', '2024-03-10'] }),
        { drawn: false, initScript, inBrowser });
      const { page } = opened;
      assert.equal(await page.locator('#pagehit-message').textContent(), message);
      assert.ok(await page.locator('#pagehit-message').isVisible());
      assert.ok(!(await page.locator('#pagehit-chart').isVisible()));
      const place = await page.locator('#pagehit-chart-box').boundingBox();
      assert.deepEqual([place.width, place.height], [600, 600]);
      assert.equal(await page.locator('h1').textContent(), 'Page hits, March 10–14, 2024');
      assert.ok(await page.locator('table').isVisible());
      assert.equal((await tableRows(page)).length, 5);
      await opened.context.close();
    } finally {
      if (inBrowser !== browser) {
        await inBrowser.close();
      }
    }
  });
}

// The chart fits the screen whatever --size asks: inside the window, no
// side shorter than 160 px, in the proportions asked for where neither side
// is more than twice the other, else in those of 1:2 or 2:1. --size
// 16384x16384 on a screen of 16 device pixels per CSS pixel asks for a
// buffer of 10240 × 10240: longer than this browser's 8192 and more than it
// has memory for; it is drawn at a size the browser draws, in its
// proportions.
for (const [size, deviceScaleFactor, [width, height], proportions] of [
  ['16384x16384', 16, [1280, 800], 1],
  ['16384x1024', 8, [1280, 800], 2],
  ['16384x1', 1, [1280, 800], 2],
  ['300x1200', 1, [1280, 800], 1 / 2],
  ['200x3000', 1, [390, 844], 1 / 2],
  // A window too short for the chart at its widest: it is narrower.
  ['1000x2000', 1, [1280, 500], 1 / 2],
]) {
  const ratio = proportions < 1 ? `1:${1 / proportions}` : `${proportions}:1`;
  const pixels = `${deviceScaleFactor} device pixel${deviceScaleFactor === 1 ? '' : 's'}`;
  test(`a --size of ${size} on a ${width} × ${height} screen of ${pixels} per pixel is drawn ` +
    `inside it, in the proportions of ${ratio}`, async () => {
    const opened = await openPage(snapshot('chart.html', { size }),
      { viewport: { width, height }, deviceScaleFactor });
    try {
      const drawn = await opened.page.evaluate(() => {
        const canvas = document.getElementById('pagehit-chart');
        const gl = canvas.getContext('webgl2');
        return { canvas: [canvas.width, canvas.height],
          buffer: [gl.drawingBufferWidth, gl.drawingBufferHeight],
          box: document.getElementById('pagehit-chart-box').getBoundingClientRect().toJSON(),
          scrollWidth: document.documentElement.scrollWidth,
          message: document.getElementById('pagehit-message').textContent };
      });
      const where = JSON.stringify(drawn);
      assert.equal(drawn.message, '');
      assert.deepEqual(drawn.buffer, drawn.canvas, 'the browser cut the buffer');
      assert.ok(Math.abs(drawn.canvas[0] / drawn.canvas[1] - proportions) < 0.05, where);
      const { box } = drawn;
      assert.ok(box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height, where);
      assert.ok(Math.min(box.width, box.height) >= 160, where);
      assert.ok(drawn.scrollWidth <= width, where);
      assert.deepEqual(opened.errors, []);
    } finally {
      await opened.context.close();
    }
  });
}

// The chart's background, as both looks have it.
const kBackground = [26, 51, 102];

// Of a picture of the canvas, the pixels of the chart: those more than 48
// levels from the background in a channel, but for the outer two rows and
// columns, which may blend with the page. Their share of the picture, and
// the width of the box around them as a share of the picture's.
async function chartPixels(png) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(async ({ base64, background }) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      const { data, width, height } = context.getImageData(0, 0, bitmap.width, bitmap.height);
      let n = 0;
      let left = Infinity;
      let right = -Infinity;
      for (let i = 0; i < data.length; i += 4) {
        const column = (i / 4) % width;
        const row = Math.floor(i / 4 / width);
        const inside = Math.min(column, row, width - 1 - column, height - 1 - row) >= 2;
        if (inside && background.some((level, k) => Math.abs(data[i + k] - level) > 48)) {
          n += 1;
          left = Math.min(left, column);
          right = Math.max(right, column);
        }
      }
      return { share: n / (width * height), width: n === 0 ? 0 : (right - left + 1) / width };
    }, { base64: png.toString('base64'), background: kBackground });
  } finally {
    await page.close();
  }
}

for (const { look, options } of kLooks) {
  test(`in the ${look}'s look, Tab reaches the chart with a focus ring, its keys turn, zoom and ` +
    'move it, and Home, R, Reset view and a double-click bring back the first view', async () => {
    // Lower than the page, which could scroll under the keys.
    const opened = await openPage(snapshot('chart.html', { options }), { viewport: { width: 1200, height: 600 } });
    try {
      const { page } = opened;
      const first = await pictureOfCanvas(page);
      await page.keyboard.press('Tab');
      assert.deepEqual(await page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return { id: document.activeElement.id, ring: style.outlineStyle, width: style.outlineWidth };
      }), { id: 'pagehit-chart', ring: 'solid', width: '3px' });
      const faults = [];
      let before = first;
      for (const key of ['ArrowLeft', 'ArrowUp', '+', '-', 'Shift+ArrowRight']) {
        await page.keyboard.press(key);
        const after = await pictureOfCanvas(page);
        if (after.equals(before)) {
          faults.push(`${key} changed nothing`);
        }
        before = after;
      }
      for (const [name, back] of [
        ['Home', () => page.keyboard.press('Home')],
        ['R', () => page.keyboard.press('r')],
        ['Reset view', () => page.getByRole('button', { name: 'Reset view' }).click()],
        ['a double-click', () => page.locator('#pagehit-chart').dblclick()],
      ]) {
        await page.locator('#pagehit-chart').focus();
        for (const key of ['ArrowRight', 'ArrowDown', '+', 'Shift+ArrowLeft']) {
          await page.keyboard.press(key);
        }
        await back();
        if (!(await pictureOfCanvas(page)).equals(first)) {
          faults.push(`${name} did not bring back the first view`);
        }
      }
      assert.deepEqual(faults, []);
      assert.deepEqual(await page.evaluate(() => [window.scrollX, window.scrollY]), [0, 0],
        'the keys scrolled the page');
      assert.deepEqual(opened.errors, []);
    } finally {
      await opened.context.close();
    }
  });

  // Zoomed out twice as far as the first view, the chart is half as wide;
  // moved off past two opposite corners and zoomed in 8 times, some of it (a
  // line of the scale, at least) is still near the middle. Turned as far as
  // it goes each way, a count stands on the side its bar runs to on the
  // screen (on the left, the chart would be seen from behind), and the
  // labels, their rows and the scale's values closed up, are none over
  // another, with some of each kind shown and a count hidden only under
  // another.
  test(`in the ${look}'s look, the chart stays in view, seen from the front and its labels ` +
    'readable however far it is zoomed, moved or turned', async () => {
    const opened = await openPage(snapshot('chart.html',
      { options, counts: kRecordCounts, record: kRecord }));
    try {
      const { page } = opened;
      const canvas = page.locator('#pagehit-chart');
      const firstWidth = (await chartPixels(await pictureOfCanvas(page))).width;
      const faults = [];
      await canvas.hover();
      await page.mouse.wheel(0, 5000);
      const out = await chartPixels(await pictureOfCanvas(page));
      if (!(out.width >= 0.45 * firstWidth)) {
        faults.push(`zoomed out: ${out.width} of the width, against ${firstWidth} at first`);
      }
      // Past each end of both axes, and not moved.
      for (const [dx, dy] of [[-1, -1], [1, 1], [0, 0]]) {
        await canvas.dblclick();
        await drag(page, 1000 * dx, 1000 * dy, 'middle');
        await page.mouse.wheel(0, -5000);
        const { share } = await chartPixels(await pictureOfCanvas(page));
        if (!(share > 0.0005)) {
          faults.push(`moved by (${dx}, ${dy}) and zoomed in: ${share} of the picture is the chart`);
        }
      }
      for (const [dx, dy] of [[270, 0], [-270, 0], [0, 270], [0, -270], [270, 270], [-270, -270],
        [270, -270], [-270, 270]]) {
        await canvas.dblclick();
        await drag(page, dx, dy);
        const labels = await pageLabels(page);
        const sides = labels.filter((label) => label.role === 'count').map((label) => label.side);
        const shown = labels.filter((label) => label.shown);
        const unshown = [...new Set(labels.map((label) => label.role))]
          .filter((role) => !shown.some((label) => label.role === role));
        const shownCounts = shown.filter((label) => label.role === 'count');
        const givenWay = labels.filter((label) => label.role === 'count' && !label.shown &&
          overlapping([label, ...shownCounts]).length === 0);
        for (const fault of [...(sides.includes('left') ? [`counts ${sides}`] : []),
          ...overlapping(shown), ...unshown.map((role) => `no ${role} shown`),
          ...givenWay.map((label) => `${label.text} hidden under a label that is not a count`)]) {
          faults.push(`turned by a drag of (${dx}, ${dy}): ${fault}`);
        }
      }
      assert.deepEqual(faults, []);
    } finally {
      await opened.context.close();
    }
  });
}

// The middle of each count's label and of its day's date label, down the
// page, in the report's look.
async function countAndDateHeights(page) {
  const labels = await pageLabels(page);
  const middle = (label) => (label.top + label.bottom) / 2;
  const counts = (await countLabels(page)).map(middle);
  const dates = (await pageLabels(page, 'date')).map(middle);
  assert.equal(labels.length > 10 && counts.length, 5);
  return counts.map((count, day) => ({ count, date: dates[day] }));
}

// A printer lays the page out anew, at the size of the paper, and draws no
// frame of the script's before it prints: the labels must hold their places
// on the picture by themselves. In print the chart is a still picture of it
// as it stands, taken before printing, and the page one A4 sheet.
test('printed, the chart is as it stands with each count at its own bar and day, on one A4 sheet',
  async () => {
    const opened = await openPage(snapshot('chart.html'));
    try {
      const { page } = opened;
      await drag(page, 40, 0);
      // The box at four fifths of its width with no frame between: each
      // label at the same share of the picture.
      const shares = await page.evaluate(() => {
        const box = document.getElementById('pagehit-chart-box');
        const at = () => {
          const frame = box.getBoundingClientRect();
          return [...document.querySelectorAll('.pagehit-label')].map((label) => {
            const { left, top, width, height } = label.getBoundingClientRect();
            return [(left - frame.left) / frame.width, (top - frame.top) / frame.height,
              width / frame.width, height / frame.height];
          });
        };
        const before = at();
        box.parentElement.style.width = `${0.8 * box.offsetWidth}px`;
        const after = at();
        box.parentElement.style.width = '';
        return { before, after };
      });
      const moved = shares.before.filter((share, i) =>
        share.some((value, k) => Math.abs(value - shares.after[i][k]) > 0.005));
      assert.deepEqual(moved, [], 'labels that left their places on the picture');

      await page.emulateMedia({ media: 'print' });
      await nextFrame(page);
      await nextFrame(page);
      const away = (await countAndDateHeights(page))
        .filter(({ count, date }) => Math.abs(count - date) > 2);
      assert.deepEqual(away, [], 'counts not at the height of their day');
      assert.deepEqual(await countsAwayFromBars(page, await pictureOfCanvas(page), kReportColours), []);

      // What the still picture holds as printing starts.
      await page.evaluate(() => window.addEventListener('beforeprint', () => {
        const still = document.getElementById('pagehit-still');
        const { data } = still.getContext('2d').getImageData(0, 0, still.width, still.height);
        let bars = 0;
        for (let i = 0; i < data.length; i += 4) {
          bars += data[i] > 200 && data[i + 1] < 60 && data[i + 2] < 60 ? 1 : 0;
        }
        window.printed = { still: document.querySelector('.still') !== null, bars, width: still.width };
      }));
      const pdf = await page.pdf({ format: 'A4' });
      const printed = await page.evaluate(() => window.printed);
      const canvasWidth = await page.locator('#pagehit-chart').evaluate((canvas) => canvas.clientWidth);
      assert.ok(printed.still && printed.width >= 2 * canvasWidth && printed.bars > 1000,
        JSON.stringify(printed));
      assert.equal(pdf.toString('latin1').match(/\/Type\s*\/Page\b(?!s)/g).length, 1, 'sheets');
      assert.deepEqual(opened.errors, []);
    } finally {
      await opened.context.close();
    }
  });

// WCAG's contrast of two colours given as CSS gives them ("rgb(r, g, b)"), or
// as levels from 0 to 1.
function contrast(a, b) {
  const levels = (colour) => (typeof colour === 'string'
    ? colour.match(/[\d.]+/g).map((level) => Number(level) / 255) : colour).slice(0, 3);
  const luminance = (colour) => levels(colour)
    .map((c) => (c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4)))
    .reduce((sum, c, i) => sum + [0.2126, 0.7152, 0.0722][i] * c, 0);
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}

for (const [scheme, dark] of [['light', false], ['dark', true]]) {
  test(`in the ${scheme} colour scheme, its text stands 4.5:1 from what it is on, the focus ring ` +
    'and the bars 3:1', async () => {
    const opened = await openPage(snapshot('chart.html', { counts: kRecordCounts, record: kRecord }),
      { colorScheme: scheme });
    try {
      const { page } = opened;
      await page.locator('#pagehit-chart').focus();
      const colours = await page.evaluate(() => {
        const style = (selector) => getComputedStyle(document.querySelector(selector));
        const view = JSON.parse(document.getElementById('pagehit-view').textContent);
        const model = JSON.parse(document.getElementById('pagehit-model').textContent);
        const bars = model.nodes.filter((node) => node.name?.startsWith('bar '))
          .map((node) => model.meshes[node.mesh].primitives[0].material)
          .map((material) => model.materials[material].pbrMetallicRoughness.baseColorFactor);
        const page = style('body').backgroundColor;
        const table = style('table').backgroundColor;
        return {
          page,
          text: [['heading', style('h1').color, page], ['line under it', style('.about').color, page],
            ['caption', style('caption').color, page], ['instructions', style('.how').color, page],
            ['day', style('tbody th').color, table], ['count', style('td').color, table],
            ['column', style('thead th').color, table],
            ['partial day', style('.coverage').color, style('.coverage').backgroundColor],
            ['logs', style('.logs').color, page]],
          marks: [['focus ring', style('#pagehit-chart').outlineColor, page],
            ...bars.map((colour, day) => [`bar ${day + 1}`, colour, view.background])],
        };
      });
      const faults = [];
      for (const [needed, pairs] of [[4.5, colours.text], [3, colours.marks]]) {
        for (const [name, colour, on] of pairs) {
          if (!(contrast(colour, on) >= needed)) {
            faults.push(`${name}: ${colour} on ${on}, ${contrast(colour, on).toFixed(2)}:1`);
          }
        }
      }
      assert.deepEqual(faults, []);
      assert.equal(contrast(colours.page, [0, 0, 0]) < 2, dark, `the page's background ${colours.page}`);
      assert.equal(colours.marks.length, 6);
    } finally {
      await opened.context.close();
    }
  });
}

for (const [screen, hasTouch, words] of [
  ['a mouse', false, 'Drag to turn, wheel or right-drag to zoom, Shift-drag to move. Keys on the chart: ' +
    'arrows turn, Shift+arrows move, + and − zoom, Home or R resets.'],
  ['a touch screen', true, 'Drag to turn, pinch to zoom, drag two fingers to move.'],
]) {
  test(`with ${screen}, the instructions say what it does`, async () => {
    const opened = await openPage(snapshot('chart.html'), { hasTouch });
    try {
      assert.equal(await opened.page.locator('#pagehit-how').innerText(), words);
    } finally {
      await opened.context.close();
    }
  });
}

test('without JavaScript, one line in the chart\'s place says that the table holds the numbers',
  async () => {
    const opened = await openPage(snapshot('chart.html', { counts: kRecordCounts, record: kRecord }),
      { javaScriptEnabled: false });
    try {
      const { page } = opened;
      const shown = async (selector) => page.locator(selector).isVisible();
      assert.equal(await page.locator('.noscript').innerText(),
        'The chart needs JavaScript, which is turned off here; the table holds its numbers.');
      assert.deepEqual(
        { box: await shown('#pagehit-chart-box'), how: await shown('.how'), table: await shown('table') },
        { box: false, how: false, table: true });
      assert.equal((await tableRows(page)).length, 5);
      assert.deepEqual(opened.requests, [opened.url]);
    } finally {
      await opened.context.close();
    }
  });

test('a screen reader has the chart as one image named for its period, none of the labels over it, ' +
  'the table by its caption and the logs by their names', async () => {
  const opened = await openPage(snapshot('chart.html', { counts: kRecordCounts, record: kRecord }));
  try {
    const { page } = opened;
    // YAML, quoted for its colon.
    assert.equal(await page.locator('#pagehit-chart-box').ariaSnapshot(),
      '- \'img "Page views, December 17–21, 2026: a bar chart of the five days, whose numbers are ' +
        'in the table"\'');
    assert.equal(await page.getByRole('img').getAttribute('aria-describedby'), 'pagehit-how');
    assert.equal(await page.getByRole('table', { name: 'Page views per day' }).count(), 1);
    await page.getByText('The 15 logs read').click();
    assert.deepEqual(await page.locator('.logs').getByRole('listitem').allInnerTexts(), kRecord.logs);
  } finally {
    await opened.context.close();
  }
});

// axe-core's rules, on the report's page, the viewer's and one that could
// not draw, in both colour schemes.
for (const [name, options, initScript] of [
  ['the report', [], undefined],
  ['the viewer\'s scene', kAsViewer, undefined],
  ['a chart the browser could not draw', [], refuseLargeCanvases],
]) {
  test(`axe-core finds nothing serious in the page of ${name}, light or dark`, async () => {
    const path = snapshot('chart.html', { options, counts: kRecordCounts, record: kRecord });
    const found = [];
    for (const colorScheme of ['light', 'dark']) {
      const opened = await openPage(path, { colorScheme, initScript, drawn: !initScript });
      try {
        await opened.page.addScriptTag({ content: axe.source });
        const { violations } = await opened.page.evaluate(() => window.axe.run());
        found.push(...violations.filter((rule) => ['serious', 'critical'].includes(rule.impact))
          .map((rule) => `${colorScheme}: ${rule.id} (${rule.impact}) at ` +
            rule.nodes.map((node) => node.target.join(' ')).join(', ')));
      } finally {
        await opened.context.close();
      }
    }
    assert.deepEqual(found, []);
  });
}
