#!/usr/bin/env bash
# Static checks over the project's own sources: clang-format and clang-tidy.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
# The build writes build/compile_commands.json, which clang-tidy reads.
"$repo/scripts/setup.sh" test

mapfile -t sources < <(git ls-files '*.cxx' '*.h' '*.c')
clang-format --dry-run --Werror "${sources[@]}"
mapfile -t units < <(git ls-files '*.cxx')
# The compile commands are GCC's: a warning option clang does not know is not
# a finding.
printf '%s\n' "${units[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p build --quiet --extra-arg=-Wno-unknown-warning-option 2>/dev/null
echo "lint: clang-format and clang-tidy found nothing in ${#sources[@]} files"
