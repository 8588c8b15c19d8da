#!/usr/bin/env bash
# The committed OGL bundle is exactly what its build script makes from the
# pinned versions, so that what the pages carry can be rebuilt and checked.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# esbuild and OGL come from the set-up; the test writes only in its scratch folder.
"$repo/scripts/npm_install.sh" --check "$repo/third_party/ogl"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$repo/third_party/ogl/build.sh" "$scratch/ogl-page.min.js"
if ! cmp "$scratch/ogl-page.min.js" "$repo/third_party/ogl/ogl-page.min.js"; then
  echo "third_party/ogl/ogl-page.min.js differs from what build.sh makes; run it" >&2
  exit 1
fi
