#!/usr/bin/env bash
# The radio through hamlib: ttyterm on `--com1 afsk` with `--rigctld` keys the radio (hamlib's
# dummy behind a rigctld on 127.0.0.1) while the terminal is in Transmit and releases it after,
# and again when the program is left while keyed. With `--fsk-tx` the text goes out as Baudot
# frames on a serial line, the radio keyed the same way, and no audio output is opened (the
# afsk unit still receives, its readout on the screen). The radio's dial stands in the tuning
# readout at 80 and 40 columns and follows the radio, and Alt-L gives LOG.ADI the frequency and
# band.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_rig_station

trap 'e2e_rigctld_stop; e2e_cleanup' EXIT
e2e_rigctld_start || exit 1
PORT=$E2E_RIG_PORT
rig() { e2e_rig "$@" >/dev/null; }
ptt_is() { e2e_ptt_is "$@"; }

# row_matches ROW REGEX [SECONDS]: waits until screen row ROW matches.
row_matches() { e2e_rows_match "$1,$1" "$2" "${3:-10}"; }

e2e_start 80 25 --com1 afsk --audio-in "$E2E_DIR/in.wav" --audio-out "$E2E_DIR/out.wav" --rigctld "127.0.0.1:$PORT"
e2e_wait_for "Press any key" > /dev/null
e2e_keys Space
check "key line" e2e_wait_for "1KEYS   2RECV N" 20
check "not keyed in Receive" ptt_is 0

e2e_keys F2
check "F2 to Transmit" e2e_wait_for "2XMIT N"
check "the radio keyed in Transmit" ptt_is 1
e2e_keys "RYRY DE N0CALL" Enter
sleep 4
check "still keyed while the text goes out" ptt_is 1 1
e2e_keys F2
check "F2 back to Receive" e2e_wait_for "2RECV N" 20
check "the radio released in Receive" ptt_is 0

# Left while keyed: the way out releases the radio.
e2e_keys F2
check "F2 to Transmit again" e2e_wait_for "2XMIT N"
check "keyed again" ptt_is 1
e2e_keys F5
e2e_wait_for "QUIT" > /dev/null
e2e_keys y
check "exit status 0" test "$(e2e_wait_exit)" = "0"
check "the radio released when the program ended" ptt_is 0

check "the transmitted audio decodes" bash -c "'$TTYTU' decode '$E2E_DIR/out.wav' | grep -q 'RYRY DE N0CALL'"

# FSK: receive through the afsk unit, send on the serial line's TXD. No --audio-out: the unit
# opens none (the ALSA default device would not open here).
e2e_pty_pair
cat "$E2E_PTY_PEER" > "$E2E_DIR/fsk.bin" &
READER_PID=$!
e2e_start 80 25 --com1 afsk --audio-in "$E2E_DIR/in.wav" --fsk-tx "$E2E_PTY_TERM" --rigctld "127.0.0.1:$PORT"
e2e_wait_for "Press any key" > /dev/null
e2e_keys Space
check "FSK: key line" e2e_wait_for "1KEYS   2RECV N" 20
check "FSK: the recording decodes through the afsk unit" e2e_rx_line "RYRY" 20
check "FSK: the afsk unit's readout, the dial in front" row_matches 24 '[0-9]\.[0-9]+ +(---|[-+][0-9]+)Hz +-?[0-9]+dB' 15
e2e_keys F2
check "FSK: F2 to Transmit" e2e_wait_for "2XMIT N"
check "FSK: the radio keyed in Transmit" ptt_is 1
e2e_keys "RY RY" Enter
sleep 3
e2e_keys F2
check "FSK: back to Receive" e2e_wait_for "2RECV N" 20
check "FSK: the radio released" ptt_is 0
e2e_keys F5
e2e_wait_for "QUIT" > /dev/null
e2e_keys y
check "FSK: exit status 0" test "$(e2e_wait_exit)" = "0"
kill "$READER_PID" 2> /dev/null
# R is 01010 and Y 10101 in Baudot: "RY RY" goes out as ... 0A 15 04 0A 15 ...
check "FSK: the text went out as Baudot on the line" \
  bash -c "od -An -tx1 -v '$E2E_DIR/fsk.bin' | tr -s ' \n' ' ' | grep -q '0a 15 04 0a 15'"
# The dial in the readout: at the right end of the message row (24) at 80 columns, in front
# of the receiver's figures; it follows the radio (read once a second).
check "dial: the radio tuned to 14.083 MHz" rig F 14083000
# In a UTF-8 locale, as most users run it: the dial is read through hamlib while the screen
# uses the locale's characters (the sanitizer build sees any slip in hamlib's locale switching).
export E2E_ENV="LC_ALL=C.UTF-8"
e2e_start 80 25 --com1 afsk --audio-in "$E2E_DIR/in.wav" --audio-out "$E2E_DIR/out.wav" --rigctld "127.0.0.1:$PORT"
e2e_wait_for "Press any key" > /dev/null
e2e_keys Space
check "dial: key line" e2e_wait_for "1KEYS   2RECV N" 20
check "dial: 14083.00 in front of the readout" row_matches 24 '14083\.00 +(---|[-+][0-9]+)Hz +-?[0-9]+dB (LOCK|----) 170  AFC' 15
check "dial: the key line left alone" e2e_wait_for "1KEYS   2RECV N 3RX FLE"
rig F 7040500
check "dial: follows the radio to 7040.50" row_matches 24 ' 7040\.50 ' 10
rig F 14083000
check "dial: back at 14083.00" row_matches 24 '14083\.00 ' 10
# Alt-L: LOG.ADI takes the dial's frequency and band.
e2e_keys M-l
check "log: call question" e2e_wait_for "ENTER CALLSIGN OF STATION WORKED ?"
e2e_keys "k1abc" Enter
e2e_wait_for "ENTER COMMENTS AND/OR OTHER DATA ?" > /dev/null
e2e_keys "599 TNX" Enter
for ((i = 0; i < 50; i++)); do [ -s "$E2E_DIR/LOG.ADI" ] && break; sleep 0.1; done
# ADIF's FREQ is in MHz; 14.083 and 14.083000 are the same frequency.
freq_of_record() { grep -o '<FREQ:[0-9]*>[0-9.]*' "$E2E_DIR/LOG.ADI" | tail -n1 | sed 's/.*>//'; }
check "log: LOG.ADI record with FREQ 14.083 MHz" awk -v f="$(freq_of_record)" 'BEGIN { exit !(f != "" && f + 0 == 14.083) }'
check "log: LOG.ADI record with BAND 20m" grep -q '<BAND:3>20m' "$E2E_DIR/LOG.ADI"
check "log: the record is K1ABC's" grep -q '<CALL:5>K1ABC' "$E2E_DIR/LOG.ADI"
e2e_keys F5
e2e_wait_for "QUIT" > /dev/null
e2e_keys y
check "dial: exit status 0" test "$(e2e_wait_exit)" = "0"

# 40 columns: the dial at the start of the second status row (13), the short figures after it.
e2e_start 40 25 --com1 afsk --audio-in "$E2E_DIR/in.wav" --audio-out "$E2E_DIR/out.wav" --rigctld "127.0.0.1:$PORT"
e2e_wait_for "Press any key" > /dev/null
e2e_keys Space
check "40 columns: key line" e2e_wait_for "6PRT OF 745.5" 20
check "40 columns: 14083.00 on the second status row" row_matches 13 '^14083\.00 +(---|[-+][0-9]+) +-?[0-9]+dB [L-] 170' 15
e2e_keys F5
e2e_wait_for "QUIT" > /dev/null
e2e_keys y
check "40 columns: exit status 0" test "$(e2e_wait_exit)" = "0"
unset E2E_ENV

e2e_finish
