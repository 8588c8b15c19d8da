#!/usr/bin/env bash
# Sets up and starts the viewer on the data file of the current folder, or on
# the example file that comes with the project when there is none here.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$repo/scripts/setup.sh" viewer

data_file=Daily_pagehit_extracted.txt
if [ ! -f "$data_file" ]; then
  cd "$repo/data"
  echo "No $data_file here; showing the example $repo/data/$data_file" >&2
else
  echo "Showing $PWD/$data_file" >&2
fi

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "pagehit-viewer needs an X display and none is reachable (DISPLAY=${DISPLAY:-unset})." >&2
  echo "Run it from a desktop session, or under xvfb-run to try it without a screen." >&2
  exit 1
fi
exec "$repo/build/pagehit-viewer"
