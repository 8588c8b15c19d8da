#!/usr/bin/env bash
# Installs the Debian packages that are missing (and, for the tests, the npm
# packages that their lockfiles pin), then configures and builds. Each step is
# one line on standard error; its output is shown only when it fails.
# Usage: scripts/setup.sh viewer|test|sanitize|thread|portable|fuzz
#   viewer:   the programs, in build/
#   test:     the programs and their tests, warnings as errors, in build/
#   sanitize: the same under AddressSanitizer and UBSan, in build-asan/
#   portable: the same without x86 vector code, in build-portable/
#   thread:   pagehit-extract and its tests under ThreadSanitizer, in build-tsan/
#   fuzz:     the programs and the libFuzzer targets, with clang, in build-fuzz/
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:-viewer}
build="$repo/build"

packages=(cmake g++ make libvtk9-dev libx11-dev libgl-dev libglx-dev libisal-dev)
cmake_args=()
targets=()
case "$mode" in
  viewer)
    # Only the programs (the tests would need GoogleTest), unless test mode
    # has configured this build already.
    [ -f "$build/CMakeCache.txt" ] || cmake_args+=(-DBUILD_TESTING=OFF)
    ;;
  test | sanitize | thread | portable)
    # isal: igzip, the inflate floor of the benchmark; libbenchmark-dev: the
    # micro-benchmarks (bench/), which the lint reads too; tesseract: the
    # report chart's pictures read back; fonts-liberation: the font they are
    # drawn in.
    packages+=(libgtest-dev libbenchmark-dev xvfb xdotool imagemagick valgrind dpkg-dev clang-format
      clang-tidy goaccess isal
      chromium lintian groff-base python3-debian tesseract-ocr tesseract-ocr-eng fonts-liberation)
    # The web page's tests run in node; any node 18 or newer will do, so one
    # already installed (from another source than Debian's) is kept.
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
      packages+=(nodejs npm)
    fi
    cmake_args+=(-DBUILD_TESTING=ON -DPAGEHIT_WERROR=ON)
    if [ "$mode" = sanitize ]; then
      build="$repo/build-asan"
      cmake_args+=(-DPAGEHIT_SANITIZE=ON)
    elif [ "$mode" = portable ]; then
      build="$repo/build-portable"
      cmake_args+=(-DPAGEHIT_PORTABLE=ON)
    elif [ "$mode" = thread ]; then
      build="$repo/build-tsan"
      cmake_args+=(-DPAGEHIT_TSAN=ON)
      targets+=(--target extract_test)
    fi
    ;;
  fuzz)
    packages+=(clang libclang-rt-14-dev)
    build="$repo/build-fuzz"
    cmake_args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPAGEHIT_FUZZ=ON
      -DBUILD_TESTING=OFF -DPAGEHIT_WERROR=ON)
    ;;
  *)
    echo "usage: $0 viewer|test|sanitize|thread|portable|fuzz" >&2
    exit 2
    ;;
esac

"$repo/scripts/install_packages.sh" "${packages[@]}"

case "$mode" in
  test | sanitize | portable)
    # playwright-core drives Debian's chromium and axe-core checks the page
    # in it; esbuild rebuilds the OGL bundle for the test that compares it
    # with the committed one; the Khronos validator checks the models.
    "$repo/scripts/npm_install.sh" "$repo/tests/web"
    "$repo/scripts/npm_install.sh" "$repo/tests/gltf"
    "$repo/scripts/npm_install.sh" "$repo/third_party/ogl"
    ;;
esac

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# step MESSAGE COMMAND...: the message, then the seconds it took on the same line.
step() {
  local message=$1 start=$SECONDS
  shift
  printf '%s ... ' "$message" >&2
  if ! "$@" >"$log" 2>&1; then
    echo "failed" >&2
    cat "$log" >&2
    exit 1
  fi
  echo "$((SECONDS - start)) s" >&2
}

where=${build#"$repo"/}/
if [ ! -f "$build/CMakeCache.txt" ] || [ ${#cmake_args[@]} -gt 0 ]; then
  step "Configuring $where" cmake -S "$repo" -B "$build" "${cmake_args[@]}"
fi
step "Building $where ($(nproc) jobs)" cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
