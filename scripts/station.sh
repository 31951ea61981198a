#!/usr/bin/env bash
# Starts ttyterm in a station folder, seeded with the sample station files.
#   scripts/station.sh [DIR [TTYTERM OPTIONS...]]
# DIR (default: station/ in this checkout) is created when missing. The sample files of
# examples/ (PARMS.RTY, TTYID.RTY, CQ.RTY, RYS.RTY, AWAY.MSG) that DIR lacks are copied in;
# a file DIR already holds is never replaced. Then ttyterm runs with --dir DIR and the
# options given; its exit status is the script's. TTYTERM names the program to run (default:
# build-run/term/ttyterm of this checkout, else build/term/ttyterm).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

case "${1:-}" in
  -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
dir=${1:-$root/station}
[ $# -gt 0 ] && shift

ttyterm=${TTYTERM:-}
if [ -z "$ttyterm" ]; then
  for candidate in "$root/build-run/term/ttyterm" "$root/build/term/ttyterm"; do
    if [ -x "$candidate" ]; then ttyterm=$candidate; break; fi
  done
fi
if [ -z "$ttyterm" ] || [ ! -x "$ttyterm" ]; then
  echo "station.sh: no ttyterm built; build it first (see README.md) or name it in TTYTERM" >&2
  exit 2
fi

mkdir -p -- "$dir"
for f in PARMS.RTY TTYID.RTY CQ.RTY RYS.RTY AWAY.MSG; do
  # -n: a file the station already has stays as it is.
  [ -e "$dir/$f" ] || cp -n -- "$root/examples/$f" "$dir/$f"
done
exec "$ttyterm" --dir "$dir" "$@"
