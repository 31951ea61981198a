#!/usr/bin/env bash
# Character error rate and speed of ttytu decode against minimodem over a noise sweep, with
# mistuned and faded signals. Usage: bench/modem_snr.sh [BUILD_DIR] [--seed N] [--chars N]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_ttytu modem_snr "$@"
exec python3 "$here/modem_snr.py" "$ttytu" "${bench_args[@]}"
