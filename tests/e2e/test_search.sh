#!/usr/bin/env bash
# Finding a mistuned station: recordings 150 and 170 Hz above and below the programmed tones (at
# 170 Hz one tone sits on the other's place). Alt-F jumps to the station, --search and Alt-B let
# the terminal find it by itself; either way the receive window ends up holding the text sent,
# from its first line, and with the terminal's own search nothing else.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

TTYTU="$(dirname "$E2E_BIN")/../modem/ttytu"
[ -x "$TTYTU" ] || { echo "ttytu not found next to ttyterm ($TTYTU)"; exit 1; }

printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
printf 'THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 01\nCQ CQ DE K1ABC K1ABC PSE K 02\n' > "$E2E_DIR/text.txt"
SENT="$(cat "$E2E_DIR/text.txt")"

# The receive window's rows with anything on them, without trailing blanks.
received() { e2e_screen | sed -n 1,11p | sed 's/ *$//' | grep -v '^$'; }
# Both lines sent are on the screen, each a row of its own.
both_lines() {
  local rx
  rx="$(received)"
  grep -qxF 'THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 01' <<< "$rx" && grep -qxF 'CQ CQ DE K1ABC K1ABC PSE K 02' <<< "$rx"
}
copied() {
  e2e_poll_until 30 both_lines && return 0
  echo "--- receive window:"
  received
  return 1
}
# The receive window holds the text sent and nothing else.
only_the_text() {
  [ "$(received)" = "$SENT" ] && return 0
  echo "--- receive window:"
  received
  return 1
}

for off in 150 -150 170 -170; do
  wav="$E2E_DIR/off$off.wav"
  "$TTYTU" encode --snr 15 --seed 5 --rate 8000 --mistune "$off" -o "$wav" "$E2E_DIR/text.txt"

  # Alt-F once the text is on the way: what the station sent since the start is replayed.
  e2e_start_working 80 25 --com1 afsk --audio-in "$wav" --audio-out "$E2E_DIR/out.wav"
  sleep 3
  e2e_keys M-f
  check "$off Hz off: Alt-F, both lines copied" copied
  e2e_quit "$off Hz off, Alt-F"

  e2e_start_working 80 25 --com1 afsk --search --audio-in "$wav" --audio-out "$E2E_DIR/out.wav"
  check "$off Hz off: --search, both lines copied" copied
  check "$off Hz off: --search, nothing but the text" only_the_text
  e2e_quit "$off Hz off, --search"

  # Searching turned on a few seconds in.
  e2e_start_working 80 25 --com1 afsk --audio-in "$wav" --audio-out "$E2E_DIR/out.wav"
  sleep 3
  e2e_keys M-b
  check "$off Hz off: Alt-B, searching shows in the readout" e2e_rows_match 24 'SRCH' 3
  check "$off Hz off: Alt-B, both lines copied" copied
  e2e_quit "$off Hz off, Alt-B"
done

e2e_finish
