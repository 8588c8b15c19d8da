#!/usr/bin/env bash
# Installs the npm packages of DIR exactly as its package-lock.json pins them,
# unless they are installed from that lockfile already. With --check, installs
# nothing and fails when they are not.
# Usage: scripts/npm_install.sh [--check] DIR
set -euo pipefail

check=false
if [ "$1" = --check ]; then
  check=true
  shift
fi
dir=$1
stamp="$dir/node_modules/.installed-from-package-lock.json"
if cmp -s "$dir/package-lock.json" "$stamp"; then
  exit 0
fi
if $check; then
  echo "the npm packages of $dir are not installed from its lockfile; scripts/setup.sh test installs them" >&2
  exit 1
fi
echo "Installing the npm packages of $dir" >&2
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >&2)
cp "$dir/package-lock.json" "$stamp"
