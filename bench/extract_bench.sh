#!/usr/bin/env bash
# pagehit-extract against the floor of reading the file (wc -l), the awk
# pipeline a user would write, GoAccess when installed, and for a .gz log
# gzip -dc alone. Runs alternate; medians are printed.
# Usage: bench/extract_bench.sh BUILD_DIR [ROUNDS]
set -euo pipefail

build=$1
rounds=${2:-5}
data="$build/bench-data"
log="$data/access-2G.log"
extract="$build/pagehit-extract"
timer="$build/bench/time_commands"
mkdir -p "$data"
if [ ! -s "$log" ]; then
  echo "generating $log" >&2
  "$build/bench/make_access_log" 2000000000 7 >"$log.part" && mv "$log.part" "$log"
fi
if [ ! -s "$log.gz" ]; then
  echo "compressing $log" >&2
  gzip -6 -c "$log" >"$log.gz.part" && mv "$log.gz.part" "$log.gz"
fi
# Everything from the page cache.
cat "$log" "$log.gz" >/dev/null
size=$(stat -c %s "$log")
out=$(mktemp)
trap 'rm -f "$out"' EXIT
five="$log $log $log $log $log"

{
  "$timer" "$rounds" \
    "extract -j 1=exec $extract -j 1 -q -o $out $log" \
    "extract (default -j)=exec $extract -q -o $out $log" \
    "wc -l=exec wc -l $log >/dev/null" \
    "extract .gz=exec $extract -q -o $out $log.gz" \
    "gzip -dc .gz=exec gzip -dc $log.gz >/dev/null" \
    "extract 10 GB (5 files)=exec $extract -q -o $out $five"
  # Through a pipe, which is slower than the file: cat | wc -l is the floor.
  "$timer" 1 \
    "extract 10 GB stdin=cat $five | $extract -q -o $out -" \
    "cat 10 GB | wc -l=cat $five | wc -l >/dev/null" \
    "awk | sort | uniq -c=awk '{print substr(\$4,2,11)}' $log | sort | uniq -c >/dev/null"
  if command -v goaccess >/dev/null; then
    "$timer" 1 "goaccess=exec goaccess $log --log-format=COMBINED --no-global-config -o $out.csv >/dev/null 2>&1"
    rm -f "$out.csv"
  fi
} | awk -F '\t' -v size="$size" -v cores="$(nproc)" '
  { name[NR] = $1; secs[NR] = $2; kb[NR] = $3; at[$1] = NR }
  END {
    printf "log: %.2f GB, %d cores\n", size / 1e9, cores
    printf "%-26s %9s %10s %10s\n", "command", "seconds", "GB/s", "peak MiB"
    for (i = 1; i <= NR; i++) {
      bytes = name[i] ~ /10 GB/ ? 5 * size : size
      printf "%-26s %9.3f %10.2f %10.1f\n", name[i], secs[i], bytes / secs[i] / 1e9, kb[i] / 1024
    }
    t1 = secs[at["extract -j 1"]]; td = secs[at["extract (default -j)"]]
    printf "one thread / wc -l:            %.2f\n", t1 / secs[at["wc -l"]]
    printf "default -j speed-up over -j 1: %.2f\n", t1 / td
    printf ".gz / gzip -dc alone:          %.2f\n", secs[at["extract .gz"]] / secs[at["gzip -dc .gz"]]
    printf "stdin / cat | wc -l:           %.2f\n", secs[at["extract 10 GB stdin"]] / secs[at["cat 10 GB | wc -l"]]
    printf "awk pipeline / default -j:     %.1f\n", secs[at["awk | sort | uniq -c"]] / td
    if ("goaccess" in at) printf "GoAccess / default -j:         %.1f\n", secs[at["goaccess"]] / td
  }'
