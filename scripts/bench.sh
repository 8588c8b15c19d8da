#!/usr/bin/env bash
# Builds and runs a benchmark on an X server of its own.
# Usage: scripts/bench.sh startup [ROUNDS]
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
what=${1:-startup}
shift || true
"$repo/scripts/setup.sh" test

case "$what" in
  startup)
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
      "$repo/build/bench/startup_bench" "$@"
    ;;
  *)
    echo "usage: $0 startup [ROUNDS]" >&2
    exit 2
    ;;
esac
