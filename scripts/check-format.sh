#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what .clang-format makes of it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests bench fuzz -name '*.cpp' -o -name '*.h')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if clang-format --dry-run -Werror "${files[@]}" 2> "$log"; then
  exit 0
fi
grep -E '^[^ ].*: error' "$log" | sed 's/: error.*//' | sort -u | sed 's/^/not formatted: /'
echo "check-format: run clang-format -i on the files above" >&2
exit 1
