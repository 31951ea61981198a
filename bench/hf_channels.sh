#!/usr/bin/env bash
# ttytu decode against minimodem on simulated HF channels (fading, clicks, interference, drift,
# speed, clipping), a table of condition x SNR with the CPU time of each.
# Usage: bench/hf_channels.sh [BUILD_DIR] [--quick] [--seed N] [--chars N] [--only TEXT] [--jobs N]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_ttytu hf_channels "$@"
exec python3 "$here/hf_channels.py" "$ttytu" "${bench_args[@]}"
