#!/usr/bin/env bash
# The waterfall below the layout on a tall terminal, at 80x40 and 40x30, on a recording of three
# stations (2125 Hz where the receiver listens, 1275 and 1700 Hz beside it): a scale with M and
# S on the receiver's tones and frequencies that never run into them, rows that move down as
# new spectra come (newest on top), the stations' tones shaded; Alt-O zooms to 10 Hz a column;
# with the transmitter held (Alt-X) and the receiver moved (Alt-F), m and s mark where the
# transmitter stays. Alt-V puts the spectrum over the receive window's bottom rows beside it,
# Alt-P the stations in the waterfall's place.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

TTYTU="$(dirname "$E2E_BIN")/../modem/ttytu"
[ -x "$TTYTU" ] || { echo "ttytu not found next to ttyterm ($TTYTU)"; exit 1; }

printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
for i in $(seq 20); do echo "CQ CQ DE W1AW W1AW K $i"; done > "$E2E_DIR/text.txt"
"$TTYTU" encode --snr 15 --seed 3 --rate 8000 --interferer 1275:0 --interferer 1700:-3 \
  -o "$E2E_DIR/three.wav" "$E2E_DIR/text.txt"

# col HZ WIDTH [LOW COLUMN_HZ]: the 1-based column of HZ on a scale WIDTH columns wide
# (300-3000 Hz unless the band is given).
col() {
  awk -v hz="$1" -v w="$2" -v low="${3:-300}" -v step="${4:-}" \
    'BEGIN { if (step == "") step = 2700 / w; c = int((hz - low) / step); if (hz < low) c = -1; print c + 1 }'
}
char_at() { e2e_row "$1" | cut -c"$2"; }

# mark_at ROW HZ CHAR WIDTH: CHAR stands on ROW at the column of HZ (give or take one: the
# receiver's correction moves its tones a little).
mark_at() {
  local row=$1 hz=$2 ch=$3 w=$4 c
  c=$(col "$hz" "$w")
  for d in 0 -1 1; do
    [ "$(char_at "$row" $((c + d)))" = "$ch" ] && return 0
  done
  echo "--- no '$ch' at column $c of row $row: '$(e2e_row "$row")'"
  return 1
}

# labels_intact ROW: every number on the scale is a whole frequency (a multiple of 100 of
# three or four digits) with a blank or the edge either side; at least two of them.
labels_intact() {
  local line n=0
  line="$(e2e_row "$1")"
  while read -r run; do
    [ -z "$run" ] && continue
    n=$((n + 1))
    if [ "${#run}" -lt 3 ] || [ $((10#$run % 100)) -ne 0 ]; then
      echo "--- broken label '$run' on row $1: '$line'"
      return 1
    fi
  done < <(echo "$line" | grep -oE '[0-9]+')
  if echo "$line" | grep -qE '[0-9][^0-9 ]|[^0-9 ][0-9]'; then
    echo "--- a label runs into a mark on row $1: '$line'"
    return 1
  fi
  [ "$n" -ge 2 ] || { echo "--- fewer than two labels on row $1: '$line'"; return 1; }
}

# rows_move FIRST LAST: what the waterfall rows FIRST..LAST show moves down: a little later the
# rows below the top show what the rows above them showed (newest on top).
rows_move() {
  local first=$1 last=$2 before after i k
  for ((i = 0; i < 20; i++)); do
    before="$(e2e_screen | sed -n "${first},$((last - 1))p")"
    sleep 0.6
    for k in 1 2; do
      after="$(e2e_screen | sed -n "$((first + k)),${last}p")"
      if [ "$(echo "$before" | head -n $((last - first - k + 1)))" = "$after" ] && [ -n "$(echo "$after" | tr -d ' \n')" ] &&
        [ "$(e2e_screen | sed -n "${first},$((last - 1))p")" != "$before" ]; then
        return 0
      fi
    done
  done
  echo "--- the waterfall rows $first-$last did not move down:"
  e2e_screen | sed -n "${first},${last}p"
  return 1
}

# shaded ROWS HZ WIDTH: some row of ROWS (a sed range) has a shade or block at HZ's column.
shaded() {
  local c
  c=$(col "$2" "$3")
  e2e_screen | sed -n "${1}p" | cut -c$((c - 1))-$((c + 1)) | grep -q '[^ ]' && return 0
  echo "--- nothing at $2 Hz (column $c) in rows $1:"
  e2e_screen | sed -n "${1}p"
  return 1
}

# Under LANG=C every cell is one byte (the shades show as # and .), so columns can be cut.
E2E_ENV="LANG=C LC_ALL=C"
for size in 80x40 40x30; do
  cols=${size%x*} rows=${size#*x}
  w=$((cols - 1))
  if [ "$cols" = 80 ]; then last=34; else last=25; fi  # the layout's last row
  readout=$((last + 1)) scale=$((last + 2)) top=$((last + 3))
  e2e_start_working "$cols" "$rows" --com1 afsk --audio-in "$E2E_DIR/three.wav" --audio-out "$E2E_DIR/out.wav"
  check "$size: the readout under the layout" e2e_rows_match "$readout" 'Hz +-?[0-9]+dB (LOCK|----) 170' 10
  check "$size: the receiver locks on 2125" e2e_rows_match "$readout" 'LOCK' 15
  check "$size: M on the mark" mark_at "$scale" 2125 M "$w"
  check "$size: S on the space" mark_at "$scale" 2295 S "$w"
  check "$size: labels intact" labels_intact "$scale"
  check "$size: the waterfall rows move down" rows_move "$top" "$rows"
  for hz in 1275 1700 2125 2295; do
    check "$size: a station's tone at $hz Hz shaded" shaded "$top,$rows" "$hz" "$w"
  done

  # Zoomed: 10 Hz a column around the tones; M and S 17 columns apart.
  e2e_keys M-o
  check "$size: Alt-O says so" e2e_rows_match "$((last - 1))" 'SPECTRUM ZOOMED: 10 HZ A COLUMN' 3
  zoomed_apart() {
    local line m s
    line="$(e2e_row "$scale")"
    m=$(awk -v l="$line" 'BEGIN { print index(l, "M") }')
    s=$(awk -v l="$line" 'BEGIN { print index(l, "S") }')
    [ "$m" -gt 0 ] && [ "$s" -gt 0 ] && [ $((s - m)) -ge 16 ] && [ $((s - m)) -le 18 ] && return 0
    echo "--- zoomed scale: '$line'"
    return 1
  }
  check "$size: zoomed, mark and space 170 Hz apart at 10 Hz a column" zoomed_apart
  check "$size: zoomed, labels intact" labels_intact "$scale"
  check "$size: zoomed, a label of the 2100s or 2200s" e2e_rows_match "$scale" '(^| )2[12]00( |$)' 3
  e2e_keys M-o
  check "$size: Alt-O again, the whole band" e2e_rows_match "$scale" '(^| )1000( |$)' 3

  # The transmitter held on 2125, the receiver to another station: m and s stay on 2125/2295.
  e2e_keys M-x
  e2e_wait_for "TX HELD ON" > /dev/null
  e2e_keys M-f
  tx_marks() {
    local i
    for ((i = 0; i < 50; i++)); do
      if mark_at "$scale" 2125 m "$w" > /dev/null && mark_at "$scale" 2295 s "$w" > /dev/null &&
        e2e_row "$scale" | grep -q M; then
        return 0
      fi
      sleep 0.1
    done
    echo "--- scale after Alt-X and Alt-F: '$(e2e_row "$scale")'"
    return 1
  }
  check "$size: held, m and s where the transmitter stays" tx_marks
  check "$size: held, labels intact" labels_intact "$scale"

  # Alt-V: the spectrum over the receive window's bottom rows; the waterfall stays.
  e2e_keys M-v
  rx_last=$([ "$cols" = 80 ] && echo 20 || echo 11)
  check "$size: Alt-V, the spectrum's scale at the receive window's bottom" e2e_rows_match "$rx_last" 'M' 3
  check "$size: Alt-V, the waterfall stays" e2e_rows_match "$scale" 'M' 3
  # Alt-P: the stations in the waterfall's place.
  e2e_keys M-p
  check "$size: Alt-P, the stations below the readout" e2e_rows_match "$scale" '^STATIONS IN THE PASSBAND: [0-9]' 5
  check "$size: Alt-P, the spectrum stays" e2e_rows_match "$rx_last" 'M' 3
  e2e_quit "$size"
done

e2e_finish
