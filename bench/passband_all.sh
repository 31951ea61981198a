#!/usr/bin/env bash
# CPU time of ttytu decode --all on eight stations in the passband at 48 kHz, against minimodem
# run once per station.
# Usage: bench/passband_all.sh [BUILD_DIR] [--seed N] [--chars N] [--snr DB] [--repeat N]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_ttytu passband_all "$@"
exec python3 "$here/passband_all.py" "$ttytu" "${bench_args[@]}"
