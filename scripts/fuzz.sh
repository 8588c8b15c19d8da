#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time (default 60 s).
# New inputs go to build-fuzz/corpus/; the committed seeds stay as they are.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
"$repo/scripts/setup.sh" fuzz

for seeds in "$repo"/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  corpus="$repo/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  log="$repo/build-fuzz/$name.log"
  echo "fuzzing $name for $seconds s" >&2
  if ! (cd "$repo/build-fuzz" && "./fuzz/${name}_fuzz" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$repo/build-fuzz/$name-" "$corpus" "$seeds" >"$log" 2>&1); then
    tail -n 40 "$log" >&2
    echo "fuzzing $name failed; the input is in build-fuzz/" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log"
done
