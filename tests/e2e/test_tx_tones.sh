#!/usr/bin/env bash
# Transmitting where the receiver listens: on a recording of a station 150 Hz above the tones
# set, Alt-F tunes to it and a reply typed and sent goes out on the station's tones (the
# transmit WAV, decoded by `ttytu decode --all`, shows [2275 Hz]). With the transmitter held
# (Alt-X) and the receiver tuned away afterwards, the reply stays where it was held. The
# readout shows the receiver's mark tone and the hold.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

TTYTU="$(dirname "$E2E_BIN")/../modem/ttytu"
[ -x "$TTYTU" ] || { echo "ttytu not found next to ttyterm ($TTYTU)"; exit 1; }

printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
for i in 1 2 3 4 5 6 7 8; do echo "CQ CQ CQ DE W1AW W1AW W1AW PSE K $i"; done > "$E2E_DIR/text.txt"
"$TTYTU" encode --snr 15 --seed 5 --rate 8000 --mistune 150 -o "$E2E_DIR/off.wav" "$E2E_DIR/text.txt"

# A station's mark within a few hertz of HZ ("2275" matches 2265-2285).
near() { echo "$(( $1 / 10 - 1 ))[5-9]|$(( $1 / 10 ))[0-9]|$(( $1 / 10 + 1 ))[0-5]"; }

# reply: into Transmit, a reply typed, and back to Receive once it has gone out.
reply() {
  e2e_keys F2
  e2e_wait_for "2XMIT N" > /dev/null
  e2e_keys "W1AW DE N0CALL N0CALL TNX CALL UR RST 599 599 K" Enter
  e2e_keys "W1AW DE N0CALL N0CALL TNX CALL UR RST 599 599 K" Enter
  e2e_keys C-e  # back to Receive once everything is sent
  e2e_wait_for "2RECV N" 40 > /dev/null
}

# tx_at FILE HZ: `ttytu decode --all` of the transmit audio finds the reply at HZ, and at no
# other tone.
tx_at() {
  local decoded
  decoded="$("$TTYTU" decode --all "$1" 2>&1)"
  if echo "$decoded" | grep -qE "^\[($(near "$2")) Hz\] .*N0CALL" &&
    ! echo "$decoded" | grep -E '^\[[0-9]+ Hz\]' | grep -qvE "^\[($(near "$2")) Hz\]"; then
    return 0
  fi
  echo "--- ttytu decode --all $1:"
  echo "$decoded"
  return 1
}

# Following the receiver: Alt-F, then a reply.
e2e_start_working 80 25 --com1 afsk --audio-in "$E2E_DIR/off.wav" --audio-out "$E2E_DIR/follow.wav"
check "follow: readout shows the station 150 Hz up" e2e_rows_match 24 ' \+1(4[2-9]|5[0-8])Hz ' 8
sleep 3  # the station's keying heard long enough to be judged at the speed
e2e_keys M-f
check "follow: Alt-F locks" e2e_rows_match 24 'M22(6[5-9]|7[0-9]|8[0-5])Hz +\+1(4[2-9]|5[0-8])Hz +[0-9]+dB LOCK' 8
reply
e2e_quit "follow"
check "follow: the reply goes out on the station's tones" tx_at "$E2E_DIR/follow.wav" 2275

# Held: Alt-F, Alt-X, then the receiver back to the tones set by hand (AFC off, 15 x Alt-J).
e2e_start_working 80 25 --com1 afsk --audio-in "$E2E_DIR/off.wav" --audio-out "$E2E_DIR/held.wav"
check "hold: readout shows the station" e2e_rows_match 24 ' \+1(4[2-9]|5[0-8])Hz ' 8
sleep 3  # the station's keying heard long enough to be judged at the speed
e2e_keys M-f
check "hold: Alt-F locks" e2e_rows_match 24 'LOCK' 8
e2e_keys M-x
check "hold: Alt-X says where the transmitter is held" e2e_rows_match 24 "^TX HELD ON ($(near 2275)) HZ" 3
check "hold: the readout shows it" e2e_rows_match 24 'M22[0-9][0-9]Hz HOLD' 8
e2e_keys M-e
for _ in $(seq 15); do e2e_keys M-j; done
check "hold: the receiver moved back to 2125" e2e_rows_match 24 'M21(1[5-9]|2[0-9]|3[0-5])Hz HOLD ' 8
reply
e2e_quit "hold"
check "hold: the reply stays where it was held" tx_at "$E2E_DIR/held.wav" 2275

# The hold released: the transmitter follows the receiver (at the tones set) again.
e2e_start_working 80 25 --com1 afsk --audio-in "$E2E_DIR/off.wav" --audio-out "$E2E_DIR/released.wav"
e2e_rows_match 24 ' \+1(4[2-9]|5[0-8])Hz ' 8 > /dev/null
sleep 3  # the station's keying heard long enough to be judged at the speed
e2e_keys M-f
check "release: Alt-F locks" e2e_rows_match 24 'LOCK' 8
e2e_keys M-x
e2e_wait_for "TX HELD ON" > /dev/null
e2e_keys M-e
for _ in $(seq 15); do e2e_keys M-j; done
e2e_keys M-x
check "release: Alt-X again says the transmitter follows" e2e_rows_match 24 '^TX FOLLOWS THE RECEIVER' 3
check "release: no hold in the readout" e2e_rows_match 24 'M21(1[5-9]|2[0-9]|3[0-5])Hz      ' 8
reply
e2e_quit "release"
check "release: the reply goes out where the receiver listens" tx_at "$E2E_DIR/released.wav" 2125

e2e_finish
