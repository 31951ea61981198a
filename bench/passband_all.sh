#!/usr/bin/env bash
# CPU time of ttytu decode --all on eight stations in the passband at 48 kHz, against minimodem
# run once per station.
# Usage: bench/passband_all.sh [BUILD_DIR] [--seed N] [--chars N] [--snr DB] [--repeat N]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$1
  shift
fi
ttytu=$build/modem/ttytu
[ -x "$ttytu" ] || ttytu=$build/ttytu
if [ ! -x "$ttytu" ]; then
  echo "passband_all: no ttytu in $build (build the ttytu target first)" >&2
  exit 1
fi
exec python3 "$here/passband_all.py" "$ttytu" "$@"
