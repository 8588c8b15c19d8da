#!/usr/bin/env bash
# Installs the npm packages of DIR exactly as its package-lock.json pins them,
# unless they are installed from that lockfile already.
# Usage: scripts/npm_install.sh DIR
set -euo pipefail

dir=$1
stamp="$dir/node_modules/.installed-from-package-lock.json"
if cmp -s "$dir/package-lock.json" "$stamp"; then
  exit 0
fi
echo "Installing the npm packages of $dir" >&2
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >&2)
cp "$dir/package-lock.json" "$stamp"
