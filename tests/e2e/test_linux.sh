#!/usr/bin/env bash
# ttyterm at home on a Linux desktop: 24-row and taller terminals, a terminal shrunk while
# running, UTC in another zone, LANG=C, Esc typed by hand, 8-bit meta, Esc at a question,
# and a CQ.RTY saved with LF line ends.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

# e2e_boot COLS ROWS: starts ttyterm and goes past the banner to the working screen.
e2e_boot() {
  e2e_start "$1" "$2"
  e2e_wait_for "Press any key" >/dev/null
  e2e_keys Space
  e2e_wait_for "5END" 15 >/dev/null
}

# row_starts N TEXT: screen row N begins with TEXT.
row_starts() { [ "$(e2e_row "$1" | cut -c1-${#2})" = "$2" ]; }
status_at() { e2e_row "$1" | grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2} UTC  [0-9]{2}-[0-9]{2}-[0-9]{4}'; }
no_log() { [ ! -e "$E2E_DIR/LOG.RTY" ]; }

printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"

# 80x24, the usual terminal window: the receive window is one row shorter.
e2e_boot 80 24
check "80x24: status line on row 11" status_at 11
check "80x24: key line on row 24" row_starts 24 "1KEYS   2RECV N"
# Shrunk while running: the key line stays, a note asks for more room.
tmux -L "$E2E_SOCK" resize-window -t tty -x 80 -y 20
check "shrunk: note on the first row" e2e_wait_for "TERMINAL TOO SMALL: 80x20, NEEDS 80x24"
check "shrunk: key line still on the last row" row_starts 20 "1KEYS   2RECV N"
tmux -L "$E2E_SOCK" resize-window -t tty -x 80 -y 24
sleep 1
check "enlarged again: the note goes" bash -c "! (tmux -L $E2E_SOCK capture-pane -p -t tty | grep -q 'TOO SMALL')"
check "enlarged again: key line on row 24" row_starts 24 "1KEYS   2RECV N"

# Esc then a key typed by hand: Alt-L. Esc twice leaves the question without a record.
e2e_keys Escape
sleep 0.3
e2e_keys l
check "Esc, l typed 0.3 s apart is Alt-L" e2e_wait_for "ENTER CALLSIGN OF STATION WORKED"
e2e_keys K 1 A B C
e2e_keys Escape Escape
check "Esc Esc leaves the log question" e2e_wait_for "UTC  " 5
sleep 0.5
check "no empty record written" no_log
check "status line back" status_at 11
# Esc then a digit: the function key (F2 here, for desktops that take F1 and F10).
e2e_keys Escape
sleep 0.3
e2e_keys 2
check "Esc, 2 is F2" e2e_wait_for "2XMIT N"
e2e_keys Escape
sleep 0.3
e2e_keys 2
check "Esc, 2 again back to receive" e2e_wait_for "2RECV N"
# xterm's 8-bit meta: Alt-l arrives as the character U+00EC.
e2e_keys $'\xc3\xac'
check "8-bit meta l is Alt-L" e2e_wait_for "ENTER CALLSIGN OF STATION WORKED"
e2e_keys Escape
sleep 1.5
check "Esc alone leaves the question after a second" bash -c "! (tmux -L $E2E_SOCK capture-pane -p -t tty | grep -q 'ENTER CALLSIGN')"
check "still no record" no_log
e2e_stop

# Taller than 25 rows: the receive window takes the extra rows.
e2e_boot 80 30
check "80x30: status line on row 17" status_at 17
check "80x30: key line on row 30" row_starts 30 "1KEYS   2RECV N"
e2e_stop

# log_contact: Alt-L for K1ABC; waits for the LOG.ADI record.
log_contact() {
  rm -f "$E2E_DIR/LOG.RTY" "$E2E_DIR/LOG.ADI"
  e2e_keys M-l
  e2e_wait_for "ENTER CALLSIGN OF STATION WORKED ?" >/dev/null
  e2e_keys "k1abc" Enter
  e2e_wait_for "ENTER COMMENTS AND/OR OTHER DATA ?" >/dev/null
  e2e_keys Enter
  for ((i = 0; i < 50; i++)); do grep -q '<EOR>' "$E2E_DIR/LOG.ADI" 2>/dev/null && break; sleep 0.1; done
}
# The record's date and time (YYYYMMDD HHMMSS), and the header's CREATED_TIMESTAMP.
adif_when() { echo "$(grep -o '<QSO_DATE:8>[0-9]*' "$E2E_DIR/LOG.ADI" | cut -d'>' -f2) $(grep -o '<TIME_ON:6>[0-9]*' "$E2E_DIR/LOG.ADI" | cut -d'>' -f2)"; }
adif_created() { grep -o '<CREATED_TIMESTAMP:15>[0-9]* [0-9]*' "$E2E_DIR/LOG.ADI" | cut -d'>' -f2; }
# LOG.RTY's date and time as YYYY-MM-DD HH:MM:SS.
rty_when() { sed -n '1s/^\(..\)-\(..\)-\(....\)  \(..:..:..\).*/\3-\1-\2 \4/p' "$E2E_DIR/LOG.RTY"; }

# UTC in New York: the status line shows the host's UTC, not local time, and LOG.ADI takes
# the clock as it is (no second move by the zone).
E2E_ENV="TZ=America/New_York" e2e_boot 80 25
utc_now=$(date -u +%H:%M)
check "TZ=America/New_York with TIME=UTC shows UTC ($utc_now)" bash -c "[ \"\$(tmux -L $E2E_SOCK capture-pane -p -t tty | sed -n 12p | cut -c1-5)\" = \"$utc_now\" ] || [ \"\$(tmux -L $E2E_SOCK capture-pane -p -t tty | sed -n 12p | cut -c1-5)\" = \"$(date -u +%H:%M)\" ]"
log_contact
want=$(date -u -d "$(rty_when) UTC" +'%Y%m%d %H%M%S')
check "TIME=UTC in New York: LOG.ADI at LOG.RTY's time ($(adif_when), want $want)" test "$(adif_when)" = "$want"
check "TIME=UTC in New York: CREATED_TIMESTAMP the same" test "$(adif_created)" = "$want"
e2e_stop

# Local time in New York: LOG.ADI moves the clock by the zone, once.
printf 'TIME=EST\r\n' > "$E2E_DIR/PARMS.RTY"
E2E_ENV="TZ=America/New_York" e2e_boot 80 25
log_contact
want=$(date -u -d "TZ=\"America/New_York\" $(rty_when)" +'%Y%m%d %H%M%S')
check "TIME=EST in New York: LOG.ADI in UTC ($(adif_when), want $want)" test "$(adif_when)" = "$want"
e2e_stop
printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"

# LANG=C: the marks of the windows in ASCII, no UTF-8 bytes. The CR mark of a line typed
# in the transmit window reads as '<'.
E2E_ENV="LANG=C LC_ALL=C" e2e_boot 80 25
e2e_keys R Y Enter
check "LANG=C: CR mark shown as <" bash -c "tmux -L $E2E_SOCK capture-pane -p -t tty | sed -n 13p | grep -q '^RY<'"
check "LANG=C: nothing but ASCII on the screen" bash -c "! (tmux -L $E2E_SOCK capture-pane -p -t tty | LC_ALL=C grep -q '[^ -~]')"
e2e_stop

# LANG=C and xterm's 8-bit meta: the bare bytes 0xEC (Alt-l) and 0xB3 (Alt-3) are Alt keys.
printf 'TIME=UTC\r\nFILE3=M3.TXT\r\n' > "$E2E_DIR/PARMS.RTY"
printf 'RYRY\r\n' > "$E2E_DIR/M3.TXT"
E2E_ENV="LANG=C LC_ALL=C" e2e_boot 80 25
tmux -L "$E2E_SOCK" send-keys -t tty -H ec
check "LANG=C: 8-bit meta l is Alt-L" e2e_wait_for "ENTER CALLSIGN OF STATION WORKED" 5
e2e_keys Escape
sleep 1.5
tmux -L "$E2E_SOCK" send-keys -t tty -H b3
check "LANG=C: 8-bit meta 3 is Alt-3 (FILE3 sent)" e2e_wait_for "SEND FILE 3" 5
e2e_stop
printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"

# A CQ.RTY saved with LF line ends goes out with CR LF: each line starts at the left.
printf 'TIME=UTC\r\nRXLN=11\r\n' > "$E2E_DIR/PARMS.RTY"
printf 'CQ DE K1ABC\nPSE K\n' > "$E2E_DIR/CQ.RTY"
e2e_boot 80 25
e2e_keys F1
e2e_wait_for "4TX CQ" >/dev/null
e2e_keys F4
e2e_keys F2
check "LF-only CQ: first line at the left" e2e_rx_line "CQ DE K1ABC" 20
check "LF-only CQ: second line at the left" e2e_rx_line "PSE K" 20
e2e_stop

e2e_finish
