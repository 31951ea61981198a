#!/usr/bin/env bash
# Sending from the keyboard: F2 and typed text with an Enter on a pseudo-terminal pair, the
# exact codes read at the other end in Baudot and ASCII; then the loop-back line, where the
# typed text comes back decoded in the receive window.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

command -v socat >/dev/null || { echo "socat is missing (scripts/install-deps.sh installs it)"; exit 1; }

# What the terminal unit received so far, as decimal codes separated by blanks.
peer_codes() { od -An -tu1 -v "$E2E_DIR/peer.bin" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

# expect_codes CODES [SECONDS]: waits until the terminal unit has received exactly CODES.
codes_are() { [ "$(peer_codes)" = "$1" ]; }
expect_codes() {
  local want=$1
  e2e_poll_until "${2:-10}" codes_are "$want" && return 0
  echo "--- the line carried: $(peer_codes)"
  echo "--- expected:         $want"
  return 1
}


printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"

# ---- a pseudo-terminal pair: the test plays the terminal unit ----
e2e_pty_pair
: > "$E2E_DIR/peer.bin"
cat "$E2E_PTY_PEER" > "$E2E_DIR/peer.bin" &
READER_PID=$!
e2e_start 80 25 --com1 "$E2E_PTY_TERM"
e2e_wait_for "Press any key" >/dev/null
e2e_keys Space
check "key line" e2e_wait_for "1KEYS   2RECV N" 20

# Typed ahead in Receive: waits in the ring, nothing goes out.
e2e_keys "CQ DE K1ABC" Enter
check "typed text shown in the transmit window" e2e_wait_for "CQ DE K1ABC↨"
sleep 1
check "nothing sent in Receive" test -z "$(peer_codes)"

# F2: LTRS C Q sp D E sp K FIGS 1 LTRS A B C, CR CR LF LTRS.
e2e_keys F2
check "F2 to Transmit" e2e_wait_for "2XMIT N"
check "Baudot codes with shifts and the doubled CR" \
  expect_codes "31 14 23 4 9 1 4 15 27 23 31 3 25 14 8 8 2 31"

# Backspace takes back what has not gone out yet: in Receive nothing is sent, so type there.
e2e_keys F2
check "F2 back to Receive" e2e_wait_for "2RECV N"
e2e_keys "RST 5999" BSpace BSpace "9" Enter
check "backspace edited the window" e2e_wait_for "RST 599↨"
e2e_keys F2
check "edited text sent, with LTRS again after keying up" \
  expect_codes "31 14 23 4 9 1 4 15 27 23 31 3 25 14 8 8 2 31 31 10 5 16 4 27 16 24 24 8 8 2 31"

# F8: ASCII, still transmitting; the bytes go out as typed, every CR twice.
: > "$E2E_DIR/peer.bin"
kill "$READER_PID" 2>/dev/null
wait "$READER_PID" 2>/dev/null
cat "$E2E_PTY_PEER" > "$E2E_DIR/peer.bin" &
READER_PID=$!
e2e_keys F8
check "F8 to ASCII" e2e_wait_for "8ASCII"
e2e_keys "HELLO 73" Enter
check "ASCII bytes with the doubled CR" expect_codes "72 69 76 76 79 32 55 51 13 13 10"

e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
check "exit status 0" test "$(e2e_wait_exit)" = "0"
kill "$READER_PID" 2>/dev/null
wait "$READER_PID" 2>/dev/null
e2e_stop

# ---- the loop-back terminal unit: what is sent comes back received ----
e2e_start 80 25 --com1 loop
e2e_wait_for "Press any key" >/dev/null
e2e_keys Space
check "loop-back: key line" e2e_wait_for "1KEYS   2RECV N" 20
e2e_keys F2
check "loop-back: Transmit" e2e_wait_for "2XMIT N"
e2e_keys "RYRY DE K1ABC 73" Enter
check "loop-back: Baudot comes back decoded" e2e_rx_line "RYRY DE K1ABC 73" 15
sleep 2  # the line end (CR CR LF LTRS) is still on the line: let it arrive before F8
e2e_keys F8
check "loop-back: ASCII" e2e_wait_for "8ASCII"
e2e_keys "QRL? 599" Enter
check "loop-back: ASCII comes back as typed" e2e_rx_line "QRL? 599" 15

e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
check "loop-back: exit status 0" test "$(e2e_wait_exit)" = "0"

e2e_finish
