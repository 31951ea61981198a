#!/usr/bin/env bash
# The unattended station on a pseudo-terminal pair, in ASCII: SELCAL routes the traffic
# between the own call and "NNNN" to disk and printer; the not-at-keys answer queues AWAY.MSG
# and the date line once, however many bytes follow the trigger without adding to the
# history, records into WHILE.OUT and closes it on "NNNN". Files and sent bytes are checked
# exactly.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

command -v socat >/dev/null || { echo "socat is missing (scripts/install-deps.sh installs it)"; exit 1; }

# file_is NAME CONTENT [SECONDS]: waits until the file holds exactly CONTENT (printf form).
file_is() {
  local name=$1 want limit=${3:-10} i
  want=$(printf "$2" | od -An -c)
  for ((i = 0; i < limit * 10; i++)); do
    [ -f "$E2E_DIR/$name" ] && [ "$(od -An -c "$E2E_DIR/$name")" = "$want" ] && return 0
    sleep 0.1
  done
  echo "--- $name holds:"
  [ -f "$E2E_DIR/$name" ] && od -c "$E2E_DIR/$name"
  echo "--- expected:"
  printf "$2" | od -c
  return 1
}

# peer_matches REGEX [SECONDS]: waits until what the terminal unit received, with CR and LF
# written as \r and \n, matches REGEX as a whole.
peer_text() { sed -z 's/\r/\\r/g; s/\n/\\n/g' "$E2E_DIR/peer.bin"; }
peer_matches() {
  local re=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 10; i++)); do
    [[ "$(peer_text)" =~ ^$re$ ]] && return 0
    sleep 0.1
  done
  echo "--- the line carried: $(peer_text)"
  echo "--- expected (regex): $re"
  return 1
}

printf 'TIME=UTC\r\nMODE=A\r\nASEL=K1ABC\r\n' > "$E2E_DIR/PARMS.RTY"
printf 'OP QRT, YOUR MSG IS RECORDED\r\n' > "$E2E_DIR/AWAY.MSG"

e2e_pty_pair
: > "$E2E_DIR/peer.bin"
cat "$E2E_PTY_PEER" > "$E2E_DIR/peer.bin" &
READER_PID=$!
exec 3>"$E2E_PTY_PEER"  # the terminal unit's side, held open for writing

e2e_start 80 25 --com1 "$E2E_PTY_TERM" --lpt1 "$E2E_DIR/printer.txt"
e2e_wait_for "Press any key" >/dev/null
e2e_keys Space
check "key line" e2e_wait_for "8ASCII" 20

# ---- SELCAL to disk and printer ----
e2e_keys M-s
check "SELCAL question" e2e_wait_for "DO YOU WANT SELCAL DATA SENT TO DISK, PRINTER OR BOTH (D/P/B) ?"
e2e_keys "b" Enter
check "file name question" e2e_wait_for "ENTER SELCAL FILENAME FOR RECEIVING ?"
e2e_keys "SEL.CAP" Enter
check "SELCAL set" e2e_wait_for "SELCAL SET TO PRINT AND DISK"

printf 'RYRYRY\r\nK1ABC DE W1AW\r\nQTC 1 BOSTON\r\nNNNN\r\nNOT FOR US\r\n' >&3
check "received text shown" e2e_wait_for "NOT FOR US"
check "SEL.CAP holds the called traffic and a closing line end" file_is SEL.CAP ' DE W1AW\r\nQTC 1 BOSTON\r\nNNNN\r\n'
check "the printer got the same traffic" file_is printer.txt ' DE W1AW\r\nQTC 1 BOSTON\r\nNNNN'
check "printer echo off again" e2e_wait_for "6PRT OF"

e2e_keys M-s
check "SELCAL off" e2e_wait_for "SELCAL TURNED OFF"

# ---- the not-at-keys answer ----
e2e_keys M-n
check "not-at-keys on" e2e_wait_for "NOT AT KEYS MSG ON"
# Dropped control codes right after the trigger leave the history as it was.
printf '* CONNECTE\0\0\001\002\003D TO K1ABC\r\nPSE QSP\r\nNNNN\r\nBYE\r\n' >&3
check "received after the answer" e2e_wait_for "BYE"
check "WHILE.OUT recorded from the trigger to NNNN" file_is WHILE.OUT 'D TO K1ABC\r\nPSE QSP\r\nNNNN\r\n'
check "the answer waits in Receive" test -z "$(peer_text)"

e2e_keys F2
check "Transmit" e2e_wait_for "2XMIT N"
date_re="[0-9]{2}:[0-9]{2}:[0-9]{2} UTC    $(date +'%B %d, %Y')"
check "AWAY.MSG, then the date line, each once" \
  peer_matches "OP QRT, YOUR MSG IS RECORDED\\\\r\\\\r\\\\n${date_re}\\\\r\\\\r\\\\n" 15
sleep 1
check "nothing more was queued" peer_matches "OP QRT, YOUR MSG IS RECORDED\\\\r\\\\r\\\\n${date_re}\\\\r\\\\r\\\\n" 1

e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
check "exit status 0" test "$(e2e_wait_exit)" = "0"
exec 3>&-
kill "$READER_PID" 2>/dev/null
wait "$READER_PID" 2>/dev/null
e2e_finish
