#!/usr/bin/env bash
# Makes three-page.min.js, the three.js bundle that pagehit-snapshot inlines
# into its web pages, from the versions that package-lock.json pins.
# Usage: third_party/three/build.sh [OUTPUT]   (default: three-page.min.js here)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
output=$(realpath -m "${1:-$here/three-page.min.js}")
"$here/../../scripts/npm_install.sh" "$here"
cd "$here"
# Minified and tree-shaken; the licence comments stay, at the end.
node_modules/.bin/esbuild page_exports.js --bundle --minify --format=iife \
  --global-name=PagehitThree --legal-comments=eof --log-level=warning --outfile="$output"
