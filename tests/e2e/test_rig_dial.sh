#!/usr/bin/env bash
# Alt-Z: with a radio (hamlib's dummy behind a rigctld on 127.0.0.1), the receiver's offset goes
# into the radio's dial in the sense of the radio's mode. On a recording of a station 150 Hz
# above the tones set, Alt-F tunes the receiver to it; Alt-Z then moves the dial 150 Hz up in
# USB and down in LSB and RTTY, and the receiver goes back to the tones set. With --fsk-tx and
# no radio, Alt-Z says that the transmitter stays on the radio's frequency.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
command -v rigctld > /dev/null || { echo "rigctld not installed (scripts/install-deps.sh --dev)"; exit 1; }

TTYTU="$(dirname "$E2E_BIN")/../modem/ttytu"
printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
for i in 1 2 3 4 5 6 7 8; do echo "CQ CQ CQ DE W1AW W1AW W1AW PSE K $i"; done > "$E2E_DIR/text.txt"
"$TTYTU" encode --snr 15 --seed 5 --rate 8000 --mistune 150 -o "$E2E_DIR/off.wav" "$E2E_DIR/text.txt"

trap 'e2e_rigctld_stop; e2e_cleanup' EXIT
e2e_rigctld_start || exit 1

# dial_is LOW HIGH [SECONDS]: waits until the radio's dial reads from LOW to HIGH Hz.
dial_is() {
  local low=$1 high=$2 limit=${3:-10} i f
  for ((i = 0; i < limit * 5; i++)); do
    f=$(e2e_rig f | tail -n1)
    [ -n "$f" ] && [ "${f%.*}" -ge "$low" ] && [ "${f%.*}" -le "$high" ] && return 0
    sleep 0.2
  done
  echo "--- the dial reads '$(e2e_rig f | tail -n1)', not $low-$high"
  return 1
}

# Each mode: the station tuned with Alt-F, then Alt-Z; the dial moves by the offset in the
# mode's sense (150 Hz give or take the receiver's correction).
for case in "USB 14083000 14083130 14083170 +" "LSB 7040000 7039830 7039870 -" "RTTY 14083000 14082830 14082870 -"; do
  read -r mode start low high sign <<< "$case"
  e2e_rig M "$mode" 0 > /dev/null
  e2e_rig F "$start" > /dev/null
  e2e_start_working 80 25 --com1 afsk --audio-in "$E2E_DIR/off.wav" --audio-out "$E2E_DIR/out.wav" \
    --rigctld "127.0.0.1:$E2E_RIG_PORT"
  check "$mode: the station 150 Hz up" e2e_rows_match 24 ' \+1(4[2-9]|5[0-8])Hz ' 10
  sleep 3  # the station's keying heard long enough to be judged at the speed
  e2e_keys M-f
  check "$mode: Alt-F locks" e2e_rows_match 24 'LOCK' 8
  e2e_keys M-z
  check "$mode: Alt-Z says how far the dial moved" e2e_rows_match 24 "^DIAL \\${sign}1(4[2-9]|5[0-8]) HZ: " 3
  check "$mode: the radio's dial moved by the offset" dial_is "$low" "$high"
  # The recording does not follow the dial: the receiver, back near 2125 Hz, hears only noise
  # there for its correction to wander on.
  check "$mode: the receiver back on the tones set" e2e_rows_match 24 'M2(09[5-9]|1[0-4][0-9]|15[0-5])Hz' 5
  e2e_quit "$mode"
done

# FSK without a radio: the transmitter cannot follow the receiver, and Alt-Z says so.
e2e_pty_pair
e2e_start_working 80 25 --com1 afsk --audio-in "$E2E_DIR/off.wav" --fsk-tx "$E2E_PTY_TERM"
check "FSK: the station 150 Hz up" e2e_rows_match 24 ' \+1(4[2-9]|5[0-8])Hz ' 10
e2e_keys M-z
check "FSK: Alt-Z says the transmitter stays on the radio's frequency" \
  e2e_rows_match 24 "^FSK: TX STAYS ON THE RADIO'S FREQUENCY" 3
e2e_quit "FSK"

e2e_finish
