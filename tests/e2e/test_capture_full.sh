#!/usr/bin/env bash
# A capture whose writes fail for good: ttyterm runs under a file-size limit (RLIMIT_FSIZE, as
# `ulimit -f` sets), so that the capture's writes past it fail with EFBIG as on a full disk. At
# 80 and at 40 columns the station goes on receiving, what was written stays, DISK FULL is said,
# the status line stops naming the capture, and after Alt-C it stops naming the file abandoned.
# A later capture to the same file starts on a line of its own.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
command -v socat >/dev/null || { echo "socat is missing (scripts/install-deps.sh installs it)"; exit 1; }
command -v prlimit >/dev/null || { echo "prlimit (util-linux) is missing"; exit 1; }

peer() { printf -- "$1" > "$E2E_PTY_PEER"; }

# Bytes any file of ttyterm may reach.
limit=4096
printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
# A CQ call longer than the transmit ring, so that its file is still being sent when abandoned.
for ((i = 0; i < 200; i++)); do printf 'CQ CQ CQ DE N0CALL N0CALL N0CALL PSE K\r\n'; done > "$E2E_DIR/CQ.RTY"
# What the other station sends: well past the limit.
: > "$E2E_DIR/sent.txt"
for ((i = 1; i <= 90; i++)); do
  printf 'LINE %03d THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\r\n' "$i" >> "$E2E_DIR/sent.txt"
done
e2e_pty_pair

for cols in 80 40; do
  # The second status row carries the file names at 40 columns.
  names_row=$([ "$cols" = 40 ] && echo 13 || echo 12)
  names() { e2e_row "$names_row"; }
  cap="FULL$cols.TXT"
  E2E_ENV="prlimit --fsize=$limit" e2e_start "$cols" 25 --com1 "$E2E_PTY_TERM"
  e2e_ask_ascii_capture "$cap"
  e2e_keys n Enter
  check "$cols columns: the capture named" e2e_wait_for "RX-$cap"
  # TX CQ (second layer F4) queues CQ.RTY; in Receive it waits, named on the status line.
  e2e_keys F1
  e2e_wait_for "4TX CQ" >/dev/null
  e2e_keys F4
  check "$cols columns: the file being sent named" e2e_wait_for "TX-CQ.RTY"
  e2e_keys F1
  e2e_wait_for "3RX FLE" >/dev/null

  cat "$E2E_DIR/sent.txt" > "$E2E_PTY_PEER"
  check "$cols columns: DISK FULL said" e2e_wait_for "DISK FULL" 30
  last="LINE 090 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"
  # At 40 columns the line is folded after 39 characters.
  [ "$cols" = 40 ] && last=${last:0:39}
  check "$cols columns: the station goes on receiving" e2e_rx_line "$last" 30
  peer '\r\nSTILL RECEIVING\r\n'
  check "$cols columns: and on" e2e_rx_line "STILL RECEIVING"
  check "$cols columns: the capture no longer named" bash -c "! grep -qF 'RX-' <<<'$(names)'"
  check "$cols columns: the file being sent still named" grep -qF "TX-CQ.RTY" <<<"$(names)"
  size=$(stat -c %s "$E2E_DIR/$cap")
  check "$cols columns: what was written is kept ($size bytes)" test "$size" -gt 1000 -a "$size" -le "$limit"
  check "$cols columns: and is what was received" cmp -s -n "$size" "$E2E_DIR/$cap" "$E2E_DIR/sent.txt"

  e2e_keys M-c
  check "$cols columns: Alt-C clears the transmit buffer" e2e_wait_for "CLEAR TRANSMIT BUFFER"
  sleep 1
  check "$cols columns: the abandoned file no longer named" bash -c "! grep -qF 'TX-' <<<'$(names)'"
  check "$cols columns: nor any piece of the names" bash -c "! grep -qE 'CQ\\.RTY|FULL' <<<'$(names)'"

  e2e_keys F5
  e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
  e2e_keys y
  check "$cols columns: END gives status 0" test "$(e2e_wait_exit)" = "0"
done

# Room made: a new capture to the file the full disk cut short starts on a line of its own.
cap=FULL80.TXT
check "the cut capture ends inside a line" test "$(tail -c 1 "$E2E_DIR/$cap" | od -An -tx1 | tr -d ' ')" != "0a"
e2e_start 80 25 --com1 "$E2E_PTY_TERM"
e2e_ask_ascii_capture "$cap"
e2e_keys n Enter
check "again: the capture named" e2e_wait_for "RX-$cap"
peer 'AFTER ROOM WAS MADE\r\n'
check "again: received" e2e_rx_line "AFTER ROOM WAS MADE"
e2e_keys F3
for ((i = 0; i < 30; i++)); do grep -q 'AFTER ROOM' "$E2E_DIR/$cap" && break; sleep 0.1; done
check "again: the new text on a line of its own" grep -q $'^AFTER ROOM WAS MADE\r$' "$E2E_DIR/$cap"
cut_line=$(tail -n 2 "$E2E_DIR/$cap" | head -n 1 | tr -d '\r')
check "again: the cut line kept as it was ('$cut_line')" grep -q "^$cut_line" "$E2E_DIR/sent.txt"
e2e_quit "again"

e2e_finish
