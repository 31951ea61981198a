#!/usr/bin/env bash
# A crowded band: the target station beside one neighbour at several spacings and levels, and
# busy bands of 8-10 stations for ttytu decode --all, against minimodem given the tones.
# Usage: bench/crowded_band.sh [BUILD_DIR] [--part neighbour|busy] [--seed N] [--chars N]
#        [--busy-chars N] [--fading PATH] [--no-alone] [--jobs N]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_ttytu crowded_band "$@"
exec python3 "$here/crowded_band.py" "$ttytu" "${bench_args[@]}"
