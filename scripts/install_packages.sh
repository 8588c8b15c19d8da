#!/usr/bin/env bash
# Installs those of the given Debian packages that are missing, with sudo when
# not root: one line on standard error says what, and apt-get's output is
# shown only when it fails.
# Usage: scripts/install_packages.sh PACKAGE...
set -euo pipefail

missing=()
for package in "$@"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -gt 0 ] || exit 0

printf 'Installing %s (apt-get) ... ' "${missing[*]}" >&2
start=$SECONDS
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${sudo[@]}" apt-get update -qq &&
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } \
  >"$log" 2>&1; then
  echo "failed" >&2
  cat "$log" >&2
  exit 1
fi
echo "$((SECONDS - start)) s" >&2
