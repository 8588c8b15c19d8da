#!/usr/bin/env bash
# pagehit-extract against the floors beside it, each target a ratio measured
# in the same run, the commands alternating round after round:
#   one thread on a plain log          <= 3.2  x wc -l
#   one thread, --pages                <= 1.25 x one thread counting every hit
#   (for scale: one thread with --top 10, and with --site, which leaves out
#   every line of this log, a plain one)
#   the default threads (8+ cores)     <= 0.35 x wc -l
#   one .gz log                        <= 1.25 x igzip -dc alone
#   N equal .gz logs on N+ cores       <= 1.5  x one .gz log
#   peak memory                        <  64 MiB in every run
# and, for scale, gzip -dc, a pipe, the awk pipeline a user would write and
# GoAccess (on a slice, its time scaled to the whole log; --full runs it on
# the whole log, which takes many minutes).
# Usage: bench/extract_bench.sh BUILD_DIR [--full] [ROUNDS]
set -euo pipefail

build=$1
shift
full=0
if [ "${1:-}" = --full ]; then
  full=1
  shift
fi
rounds=${1:-5}
data="$build/bench-data"
log="$data/access-1G.log"
extract="$build/pagehit-extract"
timer="$build/bench/time_commands"
cores=$(nproc)
sets=$((cores < 4 ? cores : 4))
say() { echo "bench: $*" >&2; }

mkdir -p "$data"
if [ ! -s "$log" ]; then
  say "generating a 1 GB combined log (once, kept in $data)"
  "$build/bench/make_access_log" 1000000000 7 >"$log.part" && mv "$log.part" "$log"
fi
if [ ! -s "$log.gz" ]; then
  say "compressing it with gzip -6, as logrotate does (once, about half a minute)"
  gzip -6 -c "$log" >"$log.gz.part" && mv "$log.gz.part" "$log.gz"
fi
rotated=()
for i in $(seq 1 "$sets"); do
  [ -s "$data/rotated.$i.gz" ] || cp "$log.gz" "$data/rotated.$i.gz"
  rotated+=("$data/rotated.$i.gz")
done
slice="$data/slice.log"
if [ ! -s "$slice" ]; then
  head -c 20000000 "$log" | head -n -1 >"$slice"
fi
say "reading everything into the page cache"
cat "$log" "$log.gz" "${rotated[@]}" "$slice" >/dev/null
size=$(stat -c %s "$log")
lines=$(wc -l <"$log")
slice_lines=$(wc -l <"$slice")
out=$(mktemp)
trap 'rm -f "$out" "$out.csv"' EXIT

results=$(mktemp)
say "$rounds rounds of the timed commands, in turn"
"$timer" "$rounds" \
  "wc -l=exec wc -l $log >/dev/null" \
  "extract -j 1=exec $extract -j 1 -q -o $out $log" \
  "extract -j 1 --pages=exec $extract -j 1 --pages -q -o $out $log" \
  "extract -j 1 --top 10=exec $extract -j 1 --top 10 -q -o $out $log" \
  "extract -j 1 --site=exec $extract -j 1 --site www.example.com -q -o $out $log" \
  "extract=exec $extract -q -o $out $log" \
  "igzip -dc .gz=exec igzip -dc $log.gz >/dev/null" \
  "extract .gz=exec $extract -q -o $out $log.gz" \
  "extract $sets .gz=exec $extract -q -o $out ${rotated[*]}" >>"$results"
say "once each: gzip -dc, a pipe, the awk pipeline"
"$timer" 1 \
  "gzip -dc .gz=exec gzip -dc $log.gz >/dev/null" \
  "cat | extract -=cat $log | $extract -q -o $out -" \
  "cat | wc -l=cat $log | wc -l >/dev/null" \
  "awk | sort | uniq -c=awk '{print substr(\$4,2,11)}' $log | sort | uniq -c >/dev/null" >>"$results"
goaccess_log=$slice
goaccess_lines=$slice_lines
if [ "$full" = 1 ]; then
  goaccess_log=$log
  goaccess_lines=$lines
fi
if command -v goaccess >/dev/null; then
  say "GoAccess on $goaccess_lines lines"
  "$timer" 1 "goaccess=exec goaccess $goaccess_log --log-format=COMBINED --no-global-config -o $out.csv >/dev/null 2>&1" >>"$results"
fi

awk -F '\t' -v size="$size" -v lines="$lines" -v cores="$cores" -v sets="$sets" \
  -v glines="$goaccess_lines" -v rounds="$rounds" '
  { name[NR] = $1; secs[NR] = $2; kb[NR] = $3; at[$1] = NR }
  function t(label) { return secs[at[label]] }
  function target(what, ratio, limit, below) {
    printf "  %-42s %6.3f  (target %s %s: %s)\n", what, ratio, below ? "<" : "<=", limit,
      (below ? ratio < limit : ratio <= limit) ? "met" : "missed"
  }
  END {
    printf "log: %.2f GB, %d lines; %d cores; medians of %d rounds (the once-only rows: one run)\n",
      size / 1e9, lines, cores, rounds
    printf "%-24s %9s %9s %10s\n", "command", "seconds", "GB/s", "peak MiB"
    peak = 0
    for (i = 1; i <= NR; i++) {
      bytes = name[i] ~ /^extract [0-9]+ \.gz/ ? sets * size : size
      if (name[i] == "goaccess") {
        printf "%-24s %9.3f %9s %10.1f  (%d lines: %.0f lines/s; whole log: %.0f s)\n", name[i],
          secs[i], "", kb[i] / 1024, glines, glines / secs[i], secs[i] * lines / glines
      } else {
        printf "%-24s %9.3f %9.2f %10.1f\n", name[i], secs[i], bytes / secs[i] / 1e9, kb[i] / 1024
      }
      if (name[i] ~ /extract/ && kb[i] > peak) peak = kb[i]
    }
    print "targets:"
    target("one thread / wc -l", t("extract -j 1") / t("wc -l"), 3.2)
    target("--pages / every hit, one thread", t("extract -j 1 --pages") / t("extract -j 1"), 1.25)
    if (cores >= 8) {
      target("default threads / wc -l", t("extract") / t("wc -l"), 0.35)
    } else {
      printf "  %-42s %6.3f  (target for 8 or more cores)\n", "default threads / wc -l",
        t("extract") / t("wc -l")
    }
    target("one .gz / igzip -dc", t("extract .gz") / t("igzip -dc .gz"), 1.25)
    target(sets " .gz / one .gz", t("extract " sets " .gz") / t("extract .gz"), 1.5)
    target("peak memory of pagehit-extract, MiB", peak / 1024, 64, 1)
    printf "for scale: --top 10 / every hit, one thread %.3f; --site / every hit, one thread %.3f\n",
      t("extract -j 1 --top 10") / t("extract -j 1"), t("extract -j 1 --site") / t("extract -j 1")
    printf "for scale: gzip -dc / one .gz %.1f; awk pipeline / default threads %.0f; ",
      t("gzip -dc .gz") / t("extract .gz"), t("awk | sort | uniq -c") / t("extract")
    if ("goaccess" in at) {
      printf "GoAccess (whole log) / default threads %.0f", t("goaccess") * lines / glines / t("extract")
    }
    printf "\n"
  }' "$results"
rm -f "$results"
