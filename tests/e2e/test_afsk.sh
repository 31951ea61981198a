#!/usr/bin/env bash
# The software terminal unit: ttyterm on `--com1 afsk` shows the text of a WAV recording in its
# receive window, and what is typed in Transmit becomes a WAV file that ttytu and minimodem
# both decode back to the text.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

e2e_start_afsk $'CQ CQ DE N0CALL N0CALL K\r\n' 12 7
check "the recording decoded in the receive window" e2e_rx_line "CQ CQ DE N0CALL N0CALL K" 20
check "end of the recording reported" e2e_wait_for "END OF" 20

# Transmit: typed text goes out as tones; back to Receive once it has all been played.
e2e_keys F2
check "F2 to Transmit" e2e_wait_for "2XMIT N"
e2e_keys "RYRY DE N0CALL 73" Enter
sleep 6
e2e_keys F2
check "F2 back to Receive" e2e_wait_for "2RECV N" 20
e2e_keys F5
e2e_wait_for "QUIT" >/dev/null
e2e_keys y
check "exit status 0" test "$(e2e_wait_exit)" = "0"

check "ttytu decodes the transmitted audio" \
  bash -c "'$TTYTU' decode '$E2E_DIR/out.wav' | tee '$E2E_DIR/tu.txt' | grep -q 'RYRY DE N0CALL 73'"
if command -v minimodem >/dev/null; then
  check "minimodem decodes the transmitted audio" \
    bash -c "minimodem --rx -q -f '$E2E_DIR/out.wav' rtty -M 2125 -S 2295 2>/dev/null | tee '$E2E_DIR/mm.txt' | grep -q 'RYRY DE N0CALL 73'"
fi
# A capture device that never runs dry (ALSA's null device) is read at the speed audio
# arrives: the idle terminal leaves the processor alone.
e2e_start 80 25 --com1 afsk --audio-in null --audio-out "$E2E_DIR/null-out.wav"
e2e_wait_for "Press any key" > /dev/null
e2e_keys Space
check "key line on the null device" e2e_wait_for "1KEYS   2RECV N" 20
pid=$(pgrep -n -f "^$E2E_BIN --com1 afsk --audio-in null")
oncpu() { awk '{print $1}' "/proc/$pid/schedstat"; }
if [ -n "$pid" ]; then
  t0=$(oncpu); sleep 3; t1=$(oncpu)
  percent=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%d", (b - a) / 3e9 * 100}')
  echo "idle on the null capture device: $percent% of one core"
  check "idle on the null capture device: well under a core" test "$percent" -lt 25
else
  check "ttyterm running on the null capture device" false
fi
e2e_stop

[ "$E2E_FAILS" -ne 0 ] && { echo "--- ttytu:"; cat "$E2E_DIR/tu.txt"; echo "--- minimodem:"; cat "$E2E_DIR/mm.txt" 2>/dev/null; }
e2e_finish
