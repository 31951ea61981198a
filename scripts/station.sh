#!/usr/bin/env bash
# Starts ttyterm in a station folder, seeded with the sample station files.
#   scripts/station.sh [--call CALL] [DIR [TTYTERM OPTIONS...]]
# DIR (default: station/ in this checkout) is created when missing. The sample files of
# examples/ (PARMS.RTY, TTYID.RTY, CQ.RTY, RYS.RTY, AWAY.MSG) that DIR lacks are copied in,
# with CALL (in capitals) in place of the sample's N0CALL when --call is given; a file DIR
# already holds is never replaced or changed. Then ttyterm runs with --dir DIR and the
# options given; its exit status is the script's. TTYTERM names the program to run
# (default: build-run/term/ttyterm of this checkout, else build/term/ttyterm).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '2,9s/^# \{0,1\}//p' "$0"; }

call=""
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  --call=*) call=${1#--call=}; shift ;;
  --call)
    if [ $# -lt 2 ]; then echo "station.sh: --call needs a call sign; see --help" >&2; exit 2; fi
    call=$2; shift 2 ;;
  -*) echo "station.sh: unknown option $1; see --help" >&2; exit 2 ;;
esac
call=$(printf '%s' "$call" | tr '[:lower:]' '[:upper:]')
# A call sign is letters, digits and a slash for a prefix or suffix; nothing else may go into
# the files (the sample's parameter file takes the call as its SELCAL text too).
if [ -n "$call" ] && ! [[ "$call" =~ ^[A-Z0-9/]{3,10}$ && "$call" =~ [0-9] ]]; then
  echo "station.sh: --call $call is not a call sign (3 to 10 letters, digits or /, with a digit)" >&2
  exit 2
fi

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
  # A file the station already has stays as it is, in whatever letter case it was named.
  if [ -n "$(find "$dir" -maxdepth 1 -iname "$f" -print -quit)" ]; then continue; fi
  if [ -n "$call" ]; then
    sed "s|N0CALL|$call|g" -- "$root/examples/$f" > "$dir/$f.new" && mv -n -- "$dir/$f.new" "$dir/$f"
    rm -f -- "$dir/$f.new"
  else
    cp -n -- "$root/examples/$f" "$dir/$f"
  fi
done
exec "$ttyterm" --dir "$dir" "$@"
