#!/usr/bin/env bash
# Sets up, builds and runs every test, on an X server of its own.
# With --sanitize, the build and the run are under AddressSanitizer and UBSan.
# With --thread, pagehit-extract and its tests are built and run under
# ThreadSanitizer. With --portable, everything is built and run without x86
# vector code, as off x86.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=test
build="$repo/build"
ctest_args=()
if [ "${1:-}" = --sanitize ]; then
  mode=sanitize
  build="$repo/build-asan"
  # Any report fails the run: the first error ends the process with a failure.
  export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
elif [ "${1:-}" = --portable ]; then
  mode=portable
  build="$repo/build-portable"
elif [ "${1:-}" = --thread ]; then
  mode=thread
  build="$repo/build-tsan"
  export TSAN_OPTIONS=halt_on_error=1
fi
"$repo/scripts/setup.sh" "$mode"
if [ "$mode" = thread ]; then
  # That build holds extract_test alone: its own suites are the tests to run.
  suites=$("$build/tests/extract_test" --gtest_list_tests | sed -n 's/^\([^ ]*\)\.$/\1/p' | paste -sd '|')
  ctest_args+=(--tests-regex "^($suites)\\.")
fi

scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "Starting Xvfb" >&2
# Xvfb picks a free display number and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
  cat "$scratch/xvfb.log" >&2
  echo "Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$scratch/display")"

cd "$build"
echo "Running the tests on $DISPLAY (CTest, $(nproc) at a time)" >&2
# On a terminal, one line that counts the tests; a failing test's output in full.
# Finding no test at all is a failure too.
ctest --output-on-failure --progress --no-tests=error --parallel "$(nproc)" "${ctest_args[@]}"
