#!/usr/bin/env bash
# Every station in the passband: a recording of three stations at different audio frequencies
# (2125 Hz where the receiver listens, 1275 and 1700 Hz beside it). Alt-P shows each station's
# latest text on a line of its own, tagged with its mark tone, over the receive window's lower
# rows, while the station the receiver is locked to goes on into the window's first rows; Alt-P
# again gives the window its rows back. A taller terminal shows the stations below the layout.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

TTYTU="$(dirname "$E2E_BIN")/../modem/ttytu"
[ -x "$TTYTU" ] || { echo "ttytu not found next to ttyterm ($TTYTU)"; exit 1; }

printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo "CQ CQ DE W1AW W1AW K $i"; done > "$E2E_DIR/text.txt"
# The text at 2125 Hz, two more stations (their own random text) at 1275 and 1700 Hz.
"$TTYTU" encode --snr 15 --seed 3 --rate 8000 --interferer 1275:0 --interferer 1700:-3 \
  -o "$E2E_DIR/three.wav" "$E2E_DIR/text.txt"

e2e_start_working 80 25 --com1 afsk --audio-in "$E2E_DIR/three.wav" --audio-out "$E2E_DIR/out.wav" --lpt1 "$E2E_DIR/lpt1.prn"
check "the locked station's text in the receive window" e2e_rows_match 1,11 '^CQ CQ DE W1AW W1AW K [0-9]+$' 15
e2e_keys F6  # printer echo on: it must go on while the view is shown
e2e_keys M-p
check "Alt-P: the heading over the receive window's lower rows" e2e_rows_match 3 '^STATIONS IN THE PASSBAND: [0-9]' 3
check "Alt-P: a line tagged 1275 Hz" e2e_rows_match 4,11 "^\[12(6[5-9]|7[0-9]|8[0-5]) Hz\] [A-Z0-9 ]*[A-Z0-9]" 15
check "Alt-P: a line tagged 1700 Hz" e2e_rows_match 4,11 "^\[1(69[0-9]|70[0-9]|710) Hz\] [A-Z0-9 ]*[A-Z0-9]" 15
check "Alt-P: a line tagged 2125 Hz with the text" e2e_rows_match 4,11 '^\[21(1[5-9]|2[0-9]|3[0-5]) Hz\] .*W1AW W1AW K'
check "Alt-P: three stations heard" e2e_rows_match 3 '^STATIONS IN THE PASSBAND: 3' 10
check "Alt-P: each station on one line" test "$(e2e_screen | sed -n 4,11p | grep -c '^\[[0-9]* Hz\] ')" -eq 3
check "Alt-P: the status line and key line left alone" e2e_wait_for "1KEYS   2RECV N 3RX FLE"
# The receiver's own copy goes on in the window's first two rows, and to the printer.
n_before=$(grep -c 'W1AW' "$E2E_DIR/lpt1.prn" 2> /dev/null || echo 0)
e2e_rows_match 1,2 'W1AW W1AW K [0-9]+' > /dev/null
first=$(e2e_screen | sed -n 1,2p | grep -oE 'K [0-9]+' | tail -n1)
check "the receive window goes on above the view" e2e_rows_match 1,2 "W1AW W1AW K [0-9]+" 5
sleep 5
check "a later line reaches the window while the view is shown" \
  bash -c "[ \"\$(tmux -L $E2E_SOCK capture-pane -p -t tty | sed -n 1,2p | grep -oE 'K [0-9]+' | tail -n1)\" != '$first' ]"
check "the printer goes on while the view is shown" \
  bash -c "[ \"\$(grep -c W1AW '$E2E_DIR/lpt1.prn' 2> /dev/null || echo 0)\" -gt '$n_before' ]"
e2e_keys M-p
# The screen is redrawn a moment after the key: each check waits for it.
check "Alt-P again: the heading gone" \
  e2e_poll_until 15 bash -c "! tmux -L $E2E_SOCK capture-pane -p -t tty | grep -q 'STATIONS IN THE PASSBAND'"
check "Alt-P again: no station line left" \
  e2e_poll_until 15 bash -c "! tmux -L $E2E_SOCK capture-pane -p -t tty | grep -q '^\[[0-9]* Hz\]'"
check "Alt-P again: the text fills the whole window again" e2e_rows_match 4,11 'W1AW W1AW K [0-9]+' 15
e2e_quit "25 rows"

# A taller terminal (40 rows: the layout ends with the key line on 34): the stations in the
# rows below it, the heading under the readout (35), the receive window whole.
e2e_start_working 80 40 --com1 afsk --audio-in "$E2E_DIR/three.wav" --audio-out "$E2E_DIR/out.wav"
e2e_keys M-p
check "tall: the heading below the readout" e2e_rows_match 36 '^STATIONS IN THE PASSBAND: [0-9]' 5
check "tall: a line tagged 1275 Hz" e2e_rows_match 37,40 "^\[12(6[5-9]|7[0-9]|8[0-5]) Hz\] [A-Z0-9 ]*[A-Z0-9]" 15
check "tall: a line tagged 1700 Hz" e2e_rows_match 37,40 "^\[1(69[0-9]|70[0-9]|710) Hz\] [A-Z0-9 ]*[A-Z0-9]" 15
check "tall: a line tagged 2125 Hz" e2e_rows_match 37,40 "^\[21(1[5-9]|2[0-9]|3[0-5]) Hz\] [A-Z0-9 ]*[A-Z0-9]" 15
check "tall: the receive window keeps all its rows" e2e_rows_match 3,20 'W1AW W1AW K [0-9]+' 20
e2e_quit "tall"

# A serial terminal unit: Alt-P does nothing, as an unbound key.
e2e_start_working 80 25
e2e_keys M-p
sleep 1
check "loop unit: Alt-P shows nothing" bash -c "! tmux -L $E2E_SOCK capture-pane -p -t tty | grep -q 'STATIONS IN THE PASSBAND'"
e2e_quit "loop unit"

e2e_finish
