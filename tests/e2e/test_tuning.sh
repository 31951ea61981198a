#!/usr/bin/env bash
# Tuning the software terminal unit while it runs: recordings 150 Hz off, reversed, at 850 Hz
# shift and 400 Hz off. The readout at the right of the message row shows the offset, SNR and
# lock; the receive keys bring clean copy within two seconds, without restarting; --search finds
# the signal by itself; Alt-V shows the spectrum over the receive window's bottom rows.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

TTYTU="$(dirname "$E2E_BIN")/../modem/ttytu"
[ -x "$TTYTU" ] || { echo "ttytu not found next to ttyterm ($TTYTU)"; exit 1; }

printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
for i in 1 2 3 4 5 6 7 8; do echo "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0$i"; done > "$E2E_DIR/text.txt"
TEXT="$(tr -d '\n' < "$E2E_DIR/text.txt")"

encode() {
  local out=$1
  shift
  "$TTYTU" encode --snr 15 --seed 5 --rate 8000 "$@" -o "$E2E_DIR/$out" "$E2E_DIR/text.txt"
}
encode mistuned.wav --mistune 150
encode reversed.wav --reverse
encode wide.wav --shift 850
encode far.wav --mistune -400

# The readout is on the message row (24) at 80 columns.
# The receive window's last row: 11, or 7 while the spectrum has its bottom rows.
RX_LAST=11

# The receive window's newest text: its last two rows with anything on them, joined (the text
# is compared without its line ends).
newest_rx() { e2e_screen | sed -n "1,${RX_LAST}p" | grep -v '^ *$' | tail -n 2 | sed 's/ *$//' | tr -d '\n'; }

# copy_clean_after SECONDS: after the time given, the newest received text ends in at least
# twelve characters of the recording's text (what two seconds bring at 45 baud), and a later
# whole line is one of its lines exactly.
copy_clean_after() {
  sleep "$1"
  local tail
  tail="$(newest_rx)"
  tail="${tail: -12}"
  if [ "${#tail}" -lt 12 ] || [[ "$TEXT" != *"$tail"* ]]; then
    echo "--- newest text $1 s after the key: '$(newest_rx)'"
    e2e_screen | sed -n 1,11p
    return 1
  fi
  local i
  for ((i = 0; i < 150; i++)); do
    if e2e_screen | sed -n "1,${RX_LAST}p" | grep -qxE 'THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0[2-8]'; then return 0; fi
    sleep 0.1
  done
  echo "--- no whole clean line after the key"
  e2e_screen | sed -n 1,11p
  return 1
}

# No line of the text on the screen yet.
garbled() { ! e2e_screen | sed -n 1,11p | grep -q 'QUICK BROWN'; }

# 150 Hz off: the readout shows where the signal is, not locked; Alt-F jumps to it.
e2e_start_working 80 25 --com1 afsk --audio-in "$E2E_DIR/mistuned.wav" --audio-out "$E2E_DIR/out.wav"
check "150 Hz off: readout shows the offset, not locked" e2e_rows_match 24 ' \+1(4[2-9]|5[0-8])Hz +-?[0-9]+dB ---- 170  AFC' 8
check "150 Hz off: the key line is left alone" e2e_wait_for "1KEYS   2RECV N 3RX FLE"
sleep 3  # text on the way
check "150 Hz off: copy garbled before the key" garbled
e2e_keys M-f
check "150 Hz off: Alt-F, clean copy within two seconds" copy_clean_after 2.5
check "150 Hz off: locked, offset kept" e2e_rows_match 24 ' \+1(4[2-9]|5[0-8])Hz +[0-9]+dB LOCK 170  AFC' 10
# The spectrum on request, over the receive window's bottom rows, with the tones marked.
e2e_keys M-v
check "Alt-V: spectrum scale with mark and space" e2e_rows_match 11 '1000 .*M +S' 2
RX_LAST=7
check "Alt-V: received text goes on above it" copy_clean_after 2
RX_LAST=11
e2e_keys M-v
e2e_quit "150 Hz off"

# Reversed: Alt-R.
e2e_start_working 80 25 --com1 afsk --audio-in "$E2E_DIR/reversed.wav" --audio-out "$E2E_DIR/out.wav"
check "reversed: locked but not reversed yet" e2e_rows_match 24 'LOCK 170  AFC' 8
sleep 3  # text on the way
e2e_keys M-r
check "reversed: Alt-R shows in the readout" e2e_rows_match 24 'LOCK 170R AFC' 2
check "reversed: Alt-R, clean copy within two seconds" copy_clean_after 2.5
e2e_quit "reversed"

# 850 Hz shift: Alt-H twice.
e2e_start_working 80 25 --com1 afsk --audio-in "$E2E_DIR/wide.wav" --audio-out "$E2E_DIR/out.wav"
check "850 Hz shift: not locked at 170" e2e_rows_match 24 '---- 170  AFC' 8
sleep 4  # text on the way
e2e_keys M-h
e2e_keys M-h
check "850 Hz shift: Alt-H twice shows 850" e2e_rows_match 24 ' 850  AFC' 2
check "850 Hz shift: clean copy within two seconds" copy_clean_after 2.5
check "850 Hz shift: locked" e2e_rows_match 24 'LOCK 850' 5
e2e_quit "850 Hz shift"

# 400 Hz below, with --search: found without a key.
e2e_start_working 80 25 --com1 afsk --search --audio-in "$E2E_DIR/far.wav" --audio-out "$E2E_DIR/out.wav"
check "--search: locked by itself 400 Hz below" e2e_rows_match 24 ' -(39[2-9]|40[0-8])Hz +[0-9]+dB LOCK 170  AFC SQ[0-9]+ +SRCH' 10
check "--search: clean copy" copy_clean_after 4
e2e_quit "--search"

# 40 columns: the readout on the second status row.
e2e_start_working 40 25 --com1 afsk --audio-in "$E2E_DIR/mistuned.wav" --audio-out "$E2E_DIR/out.wav"
check "40 columns: readout on the second status row" e2e_rows_match 13 '^ \+1(4[2-9]|5[0-8])Hz +-?[0-9]+dB' 8
check "40 columns: key lines left alone" e2e_wait_for "6PRT OF 745.5   8BAUDOT 9NEW LN 0LTRS"
e2e_quit "40 columns"

e2e_finish
