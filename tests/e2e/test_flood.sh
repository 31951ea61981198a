#!/usr/bin/env bash
# A line that never pauses: a pseudo-terminal fed as fast as it takes text keeps the terminal's
# loop busy without a break. The screen is still drawn: the clock and the receive window move
# while the text streams in, and a typed key shows in the transmit window within a second.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

printf 'TIME=UTC\r\n' >"$E2E_DIR/PARMS.RTY"
e2e_pty_pair
FEEDER=""
trap '[ -n "$FEEDER" ] && kill "$FEEDER" 2>/dev/null; e2e_cleanup' EXIT

e2e_start_working 80 25 --com1 "$E2E_PTY_TERM"
e2e_keys F8
check "ASCII" e2e_wait_for "8ASCII"
# Numbered lines without end, written as fast as the line takes them.
python3 -c '
import sys
out = sys.stdout.buffer
n = 0
while True:
    n += 1
    out.write(b"FLOOD %09d THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG\r\n" % n)
' >"$E2E_PTY_PEER" 2>/dev/null &
FEEDER=$!
check "the stream arrives" e2e_rows_match 1,11 'FLOOD [0-9]{9}' 10

clock_text() { e2e_row 12 | cut -c1-8; }
last_flood_line() { e2e_screen | sed -n 1,11p | grep -o 'FLOOD [0-9]*' | tail -n1; }
# moves WHAT READER: what READER prints changes within 2 s, three times running.
moves() {
  local reader=$2 before now i n
  for n in 1 2 3; do
    before=$($reader)
    for ((i = 0; i < 20; i++)); do
      sleep 0.1
      now=$($reader)
      [ "$now" != "$before" ] && break
    done
    if [ "$now" = "$before" ]; then
      echo "--- $1 stood at '$before'"
      return 1
    fi
  done
}
check "the clock moves while the line streams" moves "the clock" clock_text
check "the receive window moves while the line streams" moves "the receive window" last_flood_line
e2e_keys F2
check "F2 to Transmit while the line streams" e2e_wait_for "2XMIT" 2
e2e_keys "TYPED"
check "typed text shows within 1 s" e2e_rows_match 13,23 'TYPED' 1
check "the feeder was still writing" kill -0 "$FEEDER"
kill "$FEEDER" 2>/dev/null
FEEDER=""
e2e_quit "flood"
e2e_finish
