#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds.
# Usage: scripts/setup.sh viewer|test|sanitize|thread|fuzz
#   viewer:   the programs, in build/
#   test:     the programs and their tests, warnings as errors, in build/
#   sanitize: the same under AddressSanitizer and UBSan, in build-asan/
#   thread:   pagehit-extract and its tests under ThreadSanitizer, in build-tsan/
#   fuzz:     the programs and the libFuzzer targets, with clang, in build-fuzz/
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:-viewer}
build="$repo/build"

packages=(cmake g++ make libvtk9-dev libx11-dev libisal-dev x11-utils)
cmake_args=()
targets=()
case "$mode" in
  viewer) ;;
  test | sanitize | thread)
    # isal: igzip, the inflate floor of the benchmark.
    packages+=(libgtest-dev xvfb xdotool imagemagick dpkg-dev clang-format clang-tidy goaccess isal)
    cmake_args+=(-DBUILD_TESTING=ON -DPAGEHIT_WERROR=ON)
    if [ "$mode" = sanitize ]; then
      build="$repo/build-asan"
      cmake_args+=(-DPAGEHIT_SANITIZE=ON)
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
    echo "usage: $0 viewer|test|sanitize|thread|fuzz" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]}" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
fi

if [ ! -f "$build/CMakeCache.txt" ] || [ ${#cmake_args[@]} -gt 0 ]; then
  cmake -S "$repo" -B "$build" "${cmake_args[@]}" >/dev/null
fi
# The build's progress is shown only when it fails.
if ! log=$(cmake --build "$build" --parallel "$(nproc)" "${targets[@]}" 2>&1); then
  echo "$log" >&2
  exit 1
fi
