#!/usr/bin/env bash
# Builds ttyterm and runs every test. With --sanitize: the same in an AddressSanitizer and
# UndefinedBehaviorSanitizer build (build-asan/). Warnings are errors in both.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
flags=(-DTTY_BUILD_TESTS=ON -DTTY_BUILD_BENCH=ON -DTTY_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags+=(-DTTY_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  flags+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

scripts/install-deps.sh --dev
# The sources follow .clang-format; a file that does not is named before anything is built.
scripts/check-format.sh
# A compiler cache, when there is one, makes a rebuild in a fresh clone quick.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD"
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure -j2
