#!/usr/bin/env bash
# Remakes the pictures of the report chart and of its web page in docs/ as a
# user's run makes them: nginx's rotated logs of 15 days (8 to 22 December
# 2026, the last one until 08:03, as a log is in the morning), written by the
# benchmark's log generator, counted with pagehit-extract --pages and drawn
# by pagehit-snapshot as report-chart.png and chart.html; then the page in
# Debian's Chromium, through the playwright-core of tests/web, at 1280 x 800
# (chart-page.png) and on a touch screen of 390 x 844 (chart-page-phone.png). Besides, the report
# of four hand-written count sets, in report-sets/: a small site's (without
# dates), close counts, a large site's and nothing but zeros; the logs' own
# are the medium one.
# Needs build/ with the benchmarks (scripts/setup.sh test) and xvfb-run.
# Usage: docs/pictures.sh
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$repo/build"
"$repo/scripts/npm_install.sh" "$repo/tests/web"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Each day its own size (in KB of log): quieter at the weekend.
sizes=(5200 5600 7800 8100 7900 8300 7600 5400 5100 7700 8200 8000 8400 7500 5300)
for i in "${!sizes[@]}"; do
  back=$((${#sizes[@]} - 1 - i))
  "$build/bench/make_access_log" $((sizes[i] * 1000)) 1 $((i + 1)) |
    sed "s#\[01/Mar/2025:#[$(printf %02d $((8 + i)))/Dec/2026:#" >"$scratch/day.log"
  case $back in
    0) awk '$4 < "[22/Dec/2026:08:03:42"' "$scratch/day.log" >"$scratch/access.log" ;;
    1) mv "$scratch/day.log" "$scratch/access.log.1" ;;
    *) mv "$scratch/day.log" "$scratch/access.log.$back" && gzip -6 "$scratch/access.log.$back" ;;
  esac
done
rm -f "$scratch/day.log"

cd "$scratch"
"$build/pagehit-extract" --pages access.log*
"$build/pagehit-snapshot" chart.html
xvfb-run -a "$build/pagehit-snapshot" "$repo/docs/report-chart.png"

mkdir -p "$repo/docs/report-sets"
for set in "small 48 73 61 55 70" "close 2579 2893 2896 2610 2700" \
  "large 0 1234567 3500000 987654 2000000" "zeros 0 0 0 0 0"; do
  read -r name counts <<<"$set"
  mkdir "$scratch/$name"
  printf '%s\n' $counts >"$scratch/$name/Daily_pagehit_extracted.txt"
  dates=(--first-day 2026-12-18)
  [ "$name" = small ] && dates=()
  (cd "$scratch/$name" && xvfb-run -a "$build/pagehit-snapshot" "${dates[@]}" "$repo/docs/report-sets/$name.png")
done

cp "$repo/tests/web/package.json" "$scratch/"
ln -s "$repo/tests/web/node_modules" "$scratch/node_modules"
cat >"$scratch/shoot.mjs" <<'EOF'
import { chromium } from 'playwright-core';

const [page, docs] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
});
for (const [name, width, height, hasTouch] of
  [['chart-page.png', 1280, 800, false], ['chart-page-phone.png', 390, 844, true]]) {
  const context = await browser.newContext({ viewport: { width, height }, hasTouch, offline: true });
  const tab = await context.newPage();
  await tab.goto(`file://${page}`);
  await tab.locator('#pagehit-chart[data-state="drawn"]').waitFor({ state: 'attached', timeout: 30000 });
  await tab.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await tab.screenshot({ path: `${docs}/${name}` });
  await context.close();
}
await browser.close();
EOF
TMPDIR="$scratch" node "$scratch/shoot.mjs" "$scratch/chart.html" "$repo/docs"
echo "docs/report-chart.png, docs/report-sets/, docs/chart-page.png and docs/chart-page-phone.png remade" >&2
