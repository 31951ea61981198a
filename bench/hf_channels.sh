#!/usr/bin/env bash
# ttytu decode against minimodem on simulated HF channels (fading, clicks, interference, drift,
# speed, clipping), a table of condition x SNR with the CPU time of each.
# Usage: bench/hf_channels.sh [BUILD_DIR] [--quick] [--seed N] [--chars N] [--only TEXT] [--jobs N]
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
  echo "hf_channels: no ttytu in $build (build the ttytu target first)" >&2
  exit 1
fi
exec python3 "$here/hf_channels.py" "$ttytu" "$@"
