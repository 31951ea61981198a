#!/usr/bin/env bash
# F2 pressed twice while the switch to Receive still waits for the line: the transmitter stays
# keyed and everything typed reaches the recording of the software terminal unit. And XTAL: the
# port runs at the crystal's clock divided by the divisor.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

e2e_start_afsk $'\r\n' 30 3
text="RYRYRYRYRYRYRYRYRYRY"
e2e_keys "$text"
e2e_keys F2
check "F2 to Transmit" e2e_wait_for "2XMIT N"
sleep 1
e2e_keys F2 F2
check "Transmit again" e2e_wait_for "2XMIT N"
sleep 6
e2e_keys F2
check "F2 back to Receive once all is sent" e2e_wait_for "2RECV N" 20
e2e_keys F5
e2e_wait_for "QUIT" >/dev/null
e2e_keys y
check "exit status 0" test "$(e2e_wait_exit)" = "0"
check "the recording holds all the text" \
  bash -c "'$TTYTU' decode '$E2E_DIR/out.wav' | tee '$E2E_DIR/tu.txt' | grep -q 'RYRYRYRYRYRYRYRYRY'"
[ "$E2E_FAILS" -ne 0 ] && { echo "--- ttytu:"; cat "$E2E_DIR/tu.txt"; }
e2e_finish
