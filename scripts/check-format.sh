#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format. With no arguments: every tracked .cpp and .h
# file; with a git revision: only the files changed since it. Prints the files that differ.
#   scripts/check-format.sh            the whole tree
#   scripts/check-format.sh main       what changed since main
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "check-format.sh: clang-format is missing (scripts/install-deps.sh --dev installs it)" >&2
  exit 2
fi
if [ $# -gt 0 ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=d "$1" -- '*.cpp' '*.h')
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
[ ${#files[@]} -eq 0 ] && exit 0

bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (clang-format -i FILE mends it):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
