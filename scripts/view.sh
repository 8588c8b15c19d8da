#!/usr/bin/env bash
# Sets up and starts the viewer on the data file of the current folder, or on
# the example file that comes with the project when there is none here.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The display is checked first: without one, installing and building would be
# time lost. xdpyinfo (x11-utils) is all that the check needs.
no_display() {
  echo "pagehit-viewer needs an X display and none is reachable (DISPLAY=${DISPLAY:-unset})." >&2
  echo "Run it from a desktop session, or under xvfb-run to try it without a screen." >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] || no_display
"$repo/scripts/install_packages.sh" x11-utils
echo "Checking the display $DISPLAY" >&2
xdpyinfo >/dev/null 2>&1 || no_display

"$repo/scripts/setup.sh" viewer

data_file=Daily_pagehit_extracted.txt
if [ ! -f "$data_file" ]; then
  cd "$repo/data"
  echo "No $data_file here; showing the example $repo/data/$data_file" >&2
else
  echo "Showing $PWD/$data_file" >&2
fi
# Without a usable X display the viewer says so in one line and exits with 1.
exec "$repo/build/pagehit-viewer"
