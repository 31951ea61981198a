#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and fuzzes one of them.
#   scripts/fuzz.sh TARGET [SECONDS]   TARGET: parameter_file, capture_file, receive, transmit
#                                      or demodulator; SECONDS defaults to 600
# Installs clang and the sanitizer runtime of the clang version Debian ships, when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-}
seconds=${2:-600}
if [ -z "$target" ] || [ ! -d "tests/fuzz/corpus/$target" ]; then
  echo "usage: scripts/fuzz.sh TARGET [SECONDS]; targets: $(ls tests/fuzz/corpus | tr '\n' ' ')" >&2
  exit 2
fi

scripts/install-deps.sh
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if ! command -v clang++ >/dev/null; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang
fi
# The fuzzer runtime ships apart from clang, named after clang's major version.
major=$(clang++ -dumpversion | cut -d. -f1)
if ! dpkg-query -W -f='${Status}' "libclang-rt-$major-dev" 2>/dev/null | grep -q "install ok installed"; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "libclang-rt-$major-dev"
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTTY_FUZZ=ON -DTTY_BUILD_TESTS=OFF \
    -DTTY_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target "fuzz_$target"
work=$(mktemp -d)
nice "build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 "$work" "tests/fuzz/corpus/$target"
echo "New inputs are in $work; fold them into the kept corpus with -merge=1 (see README)."
