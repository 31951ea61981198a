#!/usr/bin/env bash
# The operator's questions on the working screen stay on the status line (a refused answer,
# a long answer), a TXBUFFER.RTY the host refuses is reported without ending the program, and
# function keys pressed before the working screen do nothing there.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

trimmed_row() { e2e_row "$1" | sed 's/ *$//'; }
# row_is N TEXT [SECONDS]: waits until screen row N, without trailing blanks, is TEXT.
row_is() {
  local n=$1 want=$2 limit=${3:-10} i
  for ((i = 0; i < limit * 10; i++)); do
    [ "$(trimmed_row "$n")" = "$want" ] && return 0
    sleep 0.1
  done
  echo "--- row $n: '$(trimmed_row "$n")', expected '$want'"
  return 1
}
not_on_screen() { ! e2e_screen | grep -qF -- "$1"; }

printf 'TIME=UTC\r\nMODE=A\r\n' > "$E2E_DIR/PARMS.RTY"

# F2 at the banner ends the wait like any key but does not key the transmitter later.
e2e_start 80 25
e2e_wait_for "Press any key to start" >/dev/null
e2e_keys F2
check "F2 ends the banner wait" e2e_wait_for "1KEYS   2RECV N" 10
sleep 1
check "still in Receive after the early F2" e2e_wait_for "2RECV N"
check "no XMIT" not_on_screen "XMIT"

e2e_keys QRV
check "typed text in the transmit window" row_is 13 "QRV"

# Alt-L: a comment with a comma is refused on the status line and asked again there.
e2e_keys M-l
check "call sign question" row_is 12 "ENTER CALLSIGN OF STATION WORKED ?"
e2e_keys K1ABC Enter
check "comment question" row_is 12 "ENTER COMMENTS AND/OR OTHER DATA ?"
e2e_keys "A, B" Enter
check "refusal on the status line" row_is 12 "?Redo from start" 3
check "asked again on the status line" row_is 12 "ENTER COMMENTS AND/OR OTHER DATA ?" 5
check "transmit window untouched by the refusal" row_is 13 "QRV"
e2e_keys AB Enter
check "status line back" e2e_wait_for "$(date +%m-%d-%Y)"
check "the log line" grep -q "K1ABC       AB" "$E2E_DIR/LOG.RTY"
check "transmit window after the dialogue" row_is 13 "QRV"
check "row 14 blank" row_is 14 ""

# A long answer scrolls within the status line.
long=$(printf 'W%.0s' $(seq 1 100))
e2e_keys F1
e2e_wait_for "9QSO ID" >/dev/null
e2e_keys F9
check "QSO ID question" e2e_wait_for "ENTER THE CALL SIGN ?"
e2e_keys "$long"
check "the end of the long answer in view" row_is 12 "ENTER THE CALL SIGN ? $(printf 'W%.0s' $(seq 1 56))"
check "nothing wrapped into the transmit window" row_is 13 "QRV"
e2e_keys Enter
check "status line back after the long answer" e2e_wait_for "$(date +%m-%d-%Y)"
check "transmit window after the long answer" row_is 13 "QRV"
e2e_keys F1

# Alt-T with a folder named TXBUFFER.RTY: reported, the text keeps waiting, the program runs on.
mkdir "$E2E_DIR/TXBUFFER.RTY"
e2e_keys M-t
check "park refused, reported" e2e_wait_for "PATH/FILE ACCESS ERROR"
sleep 0.5
check "still running" test ! -s "$E2E_DIR/status"
check "the waiting text stays" row_is 13 "QRV"
rmdir "$E2E_DIR/TXBUFFER.RTY"
e2e_keys M-t
check "parked once the folder is gone" row_is 13 ""
check "the parked file" test "$(cat "$E2E_DIR/TXBUFFER.RTY")" = "QRV"
rm "$E2E_DIR/TXBUFFER.RTY"
mkdir "$E2E_DIR/TXBUFFER.RTY"
e2e_keys M-t
check "bring-back refused, reported" e2e_wait_for "PATH/FILE ACCESS ERROR"
sleep 0.5
check "still running after the bring-back" test ! -s "$E2E_DIR/status"
e2e_keys F5
check "quit question" e2e_wait_for "DO YOU REALLY WANT TO QUIT (Y/N)?"
e2e_keys y
check "exit status 0" test "$(e2e_wait_exit)" = "0"
e2e_stop

# F5 and F6 at the banner, F7 at the three-second pause: none of them acts on the working screen.
e2e_start 80 25
e2e_wait_for "Press any key to start" >/dev/null
e2e_keys F5
e2e_keys F6 F7
check "working screen" e2e_wait_for "1KEYS   2RECV N 3RX FLE 4UOS OF 5END    6PRT OF 7110    8ASCII" 10
sleep 1
check "no quit question" not_on_screen "QUIT"
check "printer echo still off" e2e_wait_for "6PRT OF"
e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
check "exit status 0 (second run)" test "$(e2e_wait_exit)" = "0"
e2e_finish
