#!/usr/bin/env bash
# Builds and runs a benchmark.
# Usage: scripts/bench.sh startup [ROUNDS [VIEWER]]   the viewer's start-up, under Xvfb (VIEWER:
#                                                     another build of it, measured beside)
#        scripts/bench.sh extract [--full] [ROUNDS]   pagehit-extract on a generated 1 GB log
#                                                     (--full: GoAccess on all of it too)
#        scripts/bench.sh kill [ROUNDS]               what pagehit-extract leaves when killed while writing
#        scripts/bench.sh pageview [OPTIONS]          the page-view verdict per line, against the parser
#                                                     (Google Benchmark's options)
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
  extract)
    exec "$repo/bench/extract_bench.sh" "$repo/build" "$@"
    ;;
  kill)
    exec "$repo/build/bench/kill_during_write" "$repo/build/pagehit-extract" \
      "$repo/build/bench/make_access_log" "$@"
    ;;
  pageview)
    exec "$repo/build/bench/page_view_bench" "$@"
    ;;
  *)
    echo "usage: $0 startup [ROUNDS] | extract [--full] [ROUNDS] | kill [ROUNDS] | pageview [OPTIONS]" >&2
    exit 2
    ;;
esac
