#!/usr/bin/env bash
# The first run as the README gives it: scripts/station.sh seeds a station folder from the
# samples without touching what the user has, ttyterm works there (--dir) from the first
# screen, and a log entry lands in LOG.RTY and, for loggers, in LOG.ADI. --dir refusals.
#   test_station.sh TTYTERM ADIF_CHECK
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
ADIF_CHECK=$(readlink -f "$2")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)

# A station folder the user already began: their own CQ.RTY stays.
station="$E2E_DIR/my station"
mkdir -p "$station"
printf 'CQ DE MINE K\r\n' > "$station/CQ.RTY"
E2E_BIN="$ROOT/scripts/station.sh"
export TTYTERM=$(readlink -f "$1")
e2e_start 80 25 "$station"
check "banner" e2e_wait_for "Press any key to start"
e2e_keys Space
check "working screen without questions" e2e_wait_for "1KEYS   2RECV N 3RX FLE" 15
check "no file error on the way" bash -c "! grep -q 'ERROR' <<< \"\$(tmux -L $E2E_SOCK capture-pane -p -t tty)\""
check "the user's CQ.RTY kept" test "$(cat "$station/CQ.RTY")" = "$(printf 'CQ DE MINE K\r')"
for f in PARMS.RTY TTYID.RTY RYS.RTY AWAY.MSG; do
  check "$f copied from the samples" cmp -s "$station/$f" "$ROOT/examples/$f"
done

# CQ from the station folder goes round the loop-back line.
e2e_keys F2 F1 F4
check "CQ.RTY of the station folder sent" e2e_rx_line "CQ DE MINE K" 15
e2e_keys F1 F2

# A log entry: LOG.RTY and LOG.ADI in the station folder, nothing in the folder we started in.
e2e_keys M-l
check "log: call question" e2e_wait_for "ENTER CALLSIGN OF STATION WORKED ?"
e2e_keys "k1abc" Enter
e2e_wait_for "ENTER COMMENTS AND/OR OTHER DATA ?" > /dev/null
e2e_keys "599 TNX" Enter
for ((i = 0; i < 50; i++)); do [ -s "$station/LOG.ADI" ] && break; sleep 0.1; done
check "LOG.RTY in the station folder" grep -q "k1abc       599 TNX" "$station/LOG.RTY"
"$ADIF_CHECK" < "$station/LOG.ADI" > "$E2E_DIR/adif.fields" 2>&1
check "LOG.ADI is ADIF 3" test $? -eq 0
check "LOG.ADI header" grep -q '^header ADIF_VER=3\.1\.[0-9]* .*PROGRAMID=ttyterm PROGRAMVERSION=' "$E2E_DIR/adif.fields"
# The station's clock is UTC (TIME=UTC in the sample), so the record's date is today's in UTC.
check "LOG.ADI record" grep -Eq "^CALL=K1ABC COMMENT=599 TNX MODE=RTTY QSO_DATE=$(date -u +%Y%m%d) TIME_ON=[0-9]{6}\$" \
  "$E2E_DIR/adif.fields"
check "nothing written where ttyterm was started" test ! -e "$E2E_DIR/LOG.RTY" -a ! -e "$E2E_DIR/LOG.ADI"

e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" > /dev/null
e2e_keys y
check "exit status 0" test "$(e2e_wait_exit)" = "0"

# A second start of the script keeps the log and the user's files.
before=$(md5sum "$station"/* | sort)
E2E_BIN="$ROOT/scripts/station.sh"
e2e_start 80 25 "$station"
e2e_wait_for "Press any key to start" > /dev/null
e2e_stop
check "a second start changes nothing in the folder" test "$(md5sum "$station"/* | sort)" = "$before"

# Folders that cannot serve: a message and status 2, before the screen is taken.
touch "$E2E_DIR/plain"
for dir in "$E2E_DIR/missing" "$E2E_DIR/plain"; do
  "$TTYTERM" --dir "$dir" > /dev/null 2> "$E2E_DIR/err" < /dev/null
  status=$?
  check "--dir $(basename "$dir"): status 2" test "$status" -eq 2
  check "--dir $(basename "$dir"): says why" grep -q "^ttyterm: --dir .*$(basename "$dir"): " "$E2E_DIR/err"
done
e2e_finish
