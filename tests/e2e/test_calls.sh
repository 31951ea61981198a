#!/usr/bin/env bash
# The calls of a contact as an operator meets them: a station folder seeded with the own call
# by scripts/station.sh --call (a user's file kept, in whatever letter case it was named, and
# read under the terminal's upper-case name), then on the loop-back unit a received exchange
# with several calls: Alt-G takes the latest other call with WORKED BEFORE from a seeded
# LOG.ADI, again the call before it, and Alt-L offers it as the call worked.
#   test_calls.sh TTYTERM ADIF_CHECK
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
ADIF_CHECK=$(readlink -f "$2")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export TTYTERM=$E2E_BIN

station="$E2E_DIR/station"
mkdir -p "$station"
printf 'CQ DE MINE K\r\n' > "$station/cq.rty"
printf 'Log of a logger\n<ADIF_VER:5>3.1.4 <EOH>\n<QSO_DATE:8>20261213 <TIME_ON:6>142200 <CALL:6>DL1XYZ <MODE:4>RTTY <FREQ:6>14.085 <BAND:3>20m <EOR>\n' \
  > "$station/LOG.ADI"

# A wrong call is refused before anything is made.
"$ROOT/scripts/station.sh" --call 'N0;XYZ' "$E2E_DIR/refused" > /dev/null 2> "$E2E_DIR/err" < /dev/null
check "--call with a character no call has: status 2" test $? -eq 2
check "--call refusal names the call" grep -q "N0;XYZ" "$E2E_DIR/err"
check "--call refusal makes no folder" test ! -e "$E2E_DIR/refused"

E2E_BIN="$ROOT/scripts/station.sh"
e2e_start_working 80 25 --call n0xyz "$station"
for f in PARMS.RTY TTYID.RTY RYS.RTY AWAY.MSG; do
  check "$f seeded with the call" grep -q "N0XYZ" "$station/$f"
  check "$f holds no N0CALL" bash -c "! grep -q N0CALL '$station/$f'"
done
check "ASEL and BSEL are the call" grep -q $'^ASEL=N0XYZ\r$' "$station/PARMS.RTY"
check "the user's cq.rty kept, no CQ.RTY beside it" test ! -e "$station/CQ.RTY" -a "$(cat "$station/cq.rty")" = $'CQ DE MINE K\r'
check "no file error on the way" bash -c "! grep -q 'ERROR' <<< \"\$(tmux -L $E2E_SOCK capture-pane -p -t tty)\""

# cq.rty serves for CQ.RTY (F1, F4), and the identification is the call given (F8).
e2e_keys F2 F1 F4
check "cq.rty sent as CQ.RTY" e2e_rx_line "CQ DE MINE K" 15
e2e_keys F8
check "TTYID.RTY with the call" e2e_rx_line " DE N0XYZ" 15

# The exchange, echoed back as received by the loop-back unit.
e2e_keys "W1AW DE K1ABC/QRP K" Enter "K1ABC/QRP DE N0XYZ 599 5NN" Enter "N0XYZ DE DL1XYZ TU 73" Enter
check "exchange received" e2e_rx_line "N0XYZ DE DL1XYZ TU 73" 40
e2e_keys F2 F1

e2e_keys M-g
check "Alt-G: latest other call, worked before on 20 m" \
  e2e_wait_for "QSO ID DL1XYZ  WORKED BEFORE 12-13-2026 14:22 20M"
e2e_keys M-g
check "Alt-G again: the call before it, never worked" e2e_rows_match 24 '^QSO ID K1ABC/QRP *$'

e2e_keys M-l
check "Alt-L offers the QSO ID" e2e_wait_for "ENTER CALLSIGN OF STATION WORKED ? K1ABC/QRP"
e2e_keys Enter
e2e_wait_for "ENTER COMMENTS AND/OR OTHER DATA ?" > /dev/null
e2e_keys "599 TNX" Enter
for ((i = 0; i < 50; i++)); do grep -q "K1ABC" "$station/LOG.ADI" && break; sleep 0.1; done
check "LOG.RTY holds the call in capitals" grep -q "  K1ABC/QRP   599 TNX" "$station/LOG.RTY"
"$ADIF_CHECK" < "$station/LOG.ADI" > "$E2E_DIR/adif.fields" 2>&1
check "LOG.ADI still ADIF 3, the logger's record kept" grep -q "^BAND=20m CALL=DL1XYZ " "$E2E_DIR/adif.fields"
check "LOG.ADI holds the same call" grep -q "^CALL=K1ABC/QRP COMMENT=599 TNX " "$E2E_DIR/adif.fields"

# The contact just logged counts: F9 with the call typed in lower case says so.
e2e_keys F1 F9
e2e_wait_for "ENTER THE CALL SIGN ?" > /dev/null
e2e_keys "k1abc/qrp" Enter
check "F9: WORKED BEFORE the contact of a moment ago" e2e_wait_for "WORKED BEFORE $(date -u +%m-%d-%Y) "
e2e_keys F1
e2e_quit "calls"
e2e_finish
