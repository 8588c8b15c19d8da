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
# Without a usable X display the viewer says so in one line and exits with 1.
exec "$repo/build/pagehit-viewer"
