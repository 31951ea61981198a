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

# The message row (24) at 80 columns.
readout() { e2e_row 24; }

# readout_matches REGEX [SECONDS]: waits until the readout matches.
readout_matches() {
  local re=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 10; i++)); do
    if readout | grep -qE -- "$re"; then return 0; fi
    sleep 0.1
  done
  echo "--- readout while waiting for /$re/: $(readout)"
  return 1
}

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

# The spectrum's scale on the receive window's last row (11), mark and space on it.
spectrum_scale_shown() {
  local i
  for ((i = 0; i < 20; i++)); do
    if e2e_row 11 | grep -qE '1000 .*M +S'; then return 0; fi
    sleep 0.1
  done
  echo "--- row 11: $(e2e_row 11)"
  return 1
}

# At 40 columns: the readout at the start of the second status row (13).
narrow_readout() {
  local i
  for ((i = 0; i < 80; i++)); do
    if e2e_row 13 | grep -qE '^ \+1(4[2-9]|5[0-8])Hz +-?[0-9]+dB'; then return 0; fi
    sleep 0.1
  done
  echo "--- row 13: $(e2e_row 13)"
  return 1
}

start() {
  e2e_start "$@"
  e2e_wait_for "Press any key" >/dev/null
  e2e_keys Space
  e2e_wait_for "1KEYS" 20 >/dev/null
}

quit() {
  e2e_keys F5
  e2e_wait_for "QUIT" >/dev/null
  e2e_keys y
  check "$1: exit status 0" test "$(e2e_wait_exit)" = "0"
}

# 150 Hz off: the readout shows where the signal is, not locked; Alt-F jumps to it.
start 80 25 --com1 afsk --audio-in "$E2E_DIR/mistuned.wav" --audio-out "$E2E_DIR/out.wav"
check "150 Hz off: readout shows the offset, not locked" readout_matches ' \+1(4[2-9]|5[0-8])Hz +-?[0-9]+dB ---- 170  AFC' 8
check "150 Hz off: the key line is left alone" e2e_wait_for "1KEYS   2RECV N 3RX FLE"
sleep 3  # text on the way
check "150 Hz off: copy garbled before the key" garbled
e2e_keys M-f
check "150 Hz off: Alt-F, clean copy within two seconds" copy_clean_after 2.5
check "150 Hz off: locked, offset kept" readout_matches ' \+1(4[2-9]|5[0-8])Hz +[0-9]+dB LOCK 170  AFC'
# The spectrum on request, over the receive window's bottom rows, with the tones marked.
e2e_keys M-v
check "Alt-V: spectrum scale with mark and space" spectrum_scale_shown
RX_LAST=7
check "Alt-V: received text goes on above it" copy_clean_after 2
RX_LAST=11
e2e_keys M-v
quit "150 Hz off"

# Reversed: Alt-R.
start 80 25 --com1 afsk --audio-in "$E2E_DIR/reversed.wav" --audio-out "$E2E_DIR/out.wav"
check "reversed: locked but not reversed yet" readout_matches 'LOCK 170  AFC' 8
sleep 3  # text on the way
e2e_keys M-r
check "reversed: Alt-R shows in the readout" readout_matches 'LOCK 170R AFC' 2
check "reversed: Alt-R, clean copy within two seconds" copy_clean_after 2.5
quit "reversed"

# 850 Hz shift: Alt-H twice.
start 80 25 --com1 afsk --audio-in "$E2E_DIR/wide.wav" --audio-out "$E2E_DIR/out.wav"
check "850 Hz shift: not locked at 170" readout_matches '---- 170  AFC' 8
sleep 4  # text on the way
e2e_keys M-h
e2e_keys M-h
check "850 Hz shift: Alt-H twice shows 850" readout_matches ' 850  AFC' 2
check "850 Hz shift: clean copy within two seconds" copy_clean_after 2.5
check "850 Hz shift: locked" readout_matches 'LOCK 850' 5
quit "850 Hz shift"

# 400 Hz below, with --search: found without a key.
start 80 25 --com1 afsk --search --audio-in "$E2E_DIR/far.wav" --audio-out "$E2E_DIR/out.wav"
check "--search: locked by itself 400 Hz below" readout_matches ' -(39[2-9]|40[0-8])Hz +[0-9]+dB LOCK 170  AFC SQ[0-9]+ +SRCH' 10
check "--search: clean copy" copy_clean_after 4
quit "--search"

# 40 columns: the readout on the second status row.
start 40 25 --com1 afsk --audio-in "$E2E_DIR/mistuned.wav" --audio-out "$E2E_DIR/out.wav"
check "40 columns: readout on the second status row" narrow_readout
check "40 columns: key lines left alone" e2e_wait_for "6PRT OF 745.5   8BAUDOT 9NEW LN 0LTRS"
quit "40 columns"

e2e_finish
