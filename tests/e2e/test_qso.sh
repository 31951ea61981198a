#!/usr/bin/env bash
# A QSO as a new operator runs it, on a pseudo-terminal pair in ASCII: CQ from CQ.RTY, the
# other station's call with QSO ID, TTY ID restarting the IdTimer, a stored message typed
# with Ctrl-S and sent with Ctrl-R, and a log entry with Alt-L. The other end of the line and
# LOG.RTY are checked exactly.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

command -v socat >/dev/null || { echo "socat is missing (scripts/install-deps.sh installs it)"; exit 1; }

peer_text() { sed -z 's/\r/\\r/g; s/\n/\\n/g' "$E2E_DIR/peer.bin"; }
# expect_peer TEXT [SECONDS]: waits until the line has carried exactly TEXT (CR as \r, LF as \n).
peer_is() { [ "$(peer_text)" = "$1" ]; }
expect_peer() {
  local want=$1
  e2e_poll_until "${2:-10}" peer_is "$want" && return 0
  echo "--- the line carried: $(peer_text)"
  echo "--- expected:         $want"
  return 1
}
# The IdTimer (row 12, columns 30-37) in seconds.
id_timer() {
  e2e_row 12 | cut -c30-37 | awk -F: '{ print ($1 * 3600) + ($2 * 60) + $3 }'
}

printf 'TIME=UTC\r\nMODE=A\r\n' > "$E2E_DIR/PARMS.RTY"
printf 'CQ CQ CQ DE K1ABC K1ABC K1ABC K\r\n' > "$E2E_DIR/CQ.RTY"
printf 'DE K1ABC\r\nthis line is not sent\r\n' > "$E2E_DIR/TTYID.RTY"

e2e_pty_pair
: > "$E2E_DIR/peer.bin"
cat "$E2E_PTY_PEER" > "$E2E_DIR/peer.bin" &
READER_PID=$!

e2e_start 80 25 --com1 "$E2E_PTY_TERM"
e2e_wait_for "Press any key" >/dev/null
e2e_keys Space
check "first layer" e2e_wait_for "1KEYS   2RECV N 3RX FLE 4UOS OF 5END    6PRT OF 7110    8ASCII  9NEW LN 0LTRS" 20

e2e_keys F1
check "second layer" e2e_wait_for "1KEYS   2RECV N 3TX FLE 4TX CQ  5RESET  6TX RYS 7PSE OF 8TTY ID 9QSO ID 0DT&TM"
e2e_keys F2
check "Transmit" e2e_wait_for "2XMIT N"

e2e_keys F4
check "CQ.RTY sent, every CR twice" expect_peer 'CQ CQ CQ DE K1ABC K1ABC K1ABC K\r\r\n'

# W1AW answers; the operator notes the call with QSO ID.
e2e_keys F9
check "QSO ID question" e2e_wait_for "ENTER THE CALL SIGN ?"
e2e_keys "W1AW" Enter
check "status line back" e2e_wait_for "$(date +%m-%d-%Y)"

sleep 3
before=$(id_timer)
check "IdTimer runs before the identification ($before s)" test "$before" -ge 3
e2e_keys F8
check "TTY ID: call, identification, CR" \
  expect_peer 'CQ CQ CQ DE K1ABC K1ABC K1ABC K\r\r\nW1AW DE K1ABC\r\r\n'
sleep 1.5  # the next outer pass shows the restarted timer
after=$(id_timer)
check "IdTimer restarted by the identification ($before s -> $after s)" test "$after" -lt "$before"

# A stored message: Ctrl-S asks for it, Ctrl-R sends it.
e2e_keys C-s
check "stored message question" e2e_wait_for "ENTER MESSAGE TO STORE ?"
e2e_keys "RST 599 599 QTH BOSTON" Enter
e2e_keys C-r
e2e_keys " BK" Enter
check "stored message recalled and sent" \
  expect_peer 'CQ CQ CQ DE K1ABC K1ABC K1ABC K\r\r\nW1AW DE K1ABC\r\r\nRST 599 599 QTH BOSTON BK\r\r\n'

# The log entry.
e2e_keys M-l
check "log: call question" e2e_wait_for "ENTER CALLSIGN OF STATION WORKED ?"
e2e_keys "W1AW" Enter
check "log: comment question" e2e_wait_for "ENTER COMMENTS AND/OR OTHER DATA ?"
e2e_keys '"599, first QSO"' Enter
check "log: status line back" e2e_wait_for "$(date +%m-%d-%Y)"
log_re="^$(date +%m-%d-%Y)  [0-9]{2}:[0-9]{2}:[0-9]{2}  W1AW        599, first QSO"$'\r'"\$"
check "LOG.RTY holds one record" test "$(wc -l < "$E2E_DIR/LOG.RTY")" = 1
check "LOG.RTY record layout" grep -Eq "$log_re" "$E2E_DIR/LOG.RTY"

e2e_keys F1
e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
check "exit status 0" test "$(e2e_wait_exit)" = "0"
kill "$READER_PID" 2>/dev/null
wait "$READER_PID" 2>/dev/null
e2e_finish
