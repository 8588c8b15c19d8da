#!/usr/bin/env bash
# Makes ogl-page.min.js, the OGL bundle that pagehit-snapshot inlines into its
# web pages, from the versions that package-lock.json pins.
# Usage: third_party/ogl/build.sh [OUTPUT]   (default: ogl-page.min.js here)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
output=$(realpath -m "${1:-$here/ogl-page.min.js}")
"$here/../../scripts/npm_install.sh" "$here"
cd "$here"
# Minified and tree-shaken; OGL carries no licence comments (see LICENSE).
node_modules/.bin/esbuild page_exports.js --bundle --minify --format=iife \
  --global-name=PagehitOgl --legal-comments=eof --log-level=warning --outfile="$output"
