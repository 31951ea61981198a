#!/usr/bin/env bash
# Files given by mistake or made to hurt: a 2,000-line log named as the parameter file can be
# left with Esc or F5 at the first INVALID PARMS.RTY ENTRY (status 2, one line saying why), and
# reading stops by itself after 20 invalid entries; a TTYID.RTY of many megabytes with no line
# end leaves ttyterm's memory as it was after five TTY IDs, and each sends one bounded line; a
# parameter file and a message file saved with a UTF-8 byte-order mark read as without it.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
command -v socat >/dev/null || { echo "socat is missing (scripts/install-deps.sh installs it)"; exit 1; }

ttyterm_pid() { pgrep -P "$(tmux -L "$E2E_SOCK" display -p -t tty '#{pane_pid}')" | head -1; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
quit() {
  e2e_keys F5
  e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
  e2e_keys y
  e2e_wait_exit >/dev/null
}

# --- a log given as PARMFILE --------------------------------------------------------------
for ((i = 1; i <= 2000; i++)); do
  printf '2026-12-13 %02d:%02d W1AW 14085 RTTY 599 599 CONTACT %04d\n' $((i / 60 % 24)) $((i % 60)) "$i"
done > "$E2E_DIR/LOG.TXT"

for key in Escape F5; do
  e2e_start 80 25 LOG.TXT
  e2e_wait_for "Press any key" >/dev/null
  e2e_keys Space
  check "log as PARMFILE: the first line is an invalid entry" e2e_wait_for "INVALID PARMS.RTY ENTRY" 20
  e2e_keys "$key"
  check "$key at the prompt: status 2" test "$(e2e_wait_exit)" = "2"
  check "$key at the prompt: one line says why" test "$(wc -l < "$E2E_DIR/stderr")" -eq 1
  check "$key at the prompt: naming the file" grep -qxF "ttyterm: LOG.TXT: left at an invalid entry" "$E2E_DIR/stderr"
done

# Enter at each prompt: reading ends by itself after 20 invalid entries.
e2e_start 80 25 LOG.TXT
e2e_wait_for "Press any key" >/dev/null
e2e_keys Space
for ((i = 1; i <= 20; i++)); do
  e2e_wait_for "PRESS ENTER TO CONTINUE" 10 >/dev/null || break
  e2e_keys Enter
  # The next prompt is a new one: wait for the entry it quotes.
  [ "$i" -lt 20 ] && e2e_wait_for "CONTACT $(printf '%04d' $((i + 1)))" 10 >/dev/null
done
check "20 invalid entries: status 2" test "$(e2e_wait_exit)" = "2"
check "20 invalid entries: one line says why" \
  grep -qxF "ttyterm: LOG.TXT: 20 invalid entries; is it a parameter file?" "$E2E_DIR/stderr"

# --- a TTYID.RTY with no line end ---------------------------------------------------------
printf 'TIME=UTC\r\nMODE=A\r\n' > "$E2E_DIR/PARMS.RTY"
e2e_pty_pair

# ttyterm's memory at work with a short TTYID.RTY, for comparison.
printf 'DE N0CALL\r\n' > "$E2E_DIR/TTYID.RTY"
e2e_start 80 25 --com1 "$E2E_PTY_TERM"
e2e_wait_for "Press any key" >/dev/null
e2e_keys Space
e2e_wait_for "1KEYS" 20 >/dev/null
usual_kb=$(rss_kb "$(ttyterm_pid)")
quit

# 255 characters of the line, then 32 MB more with no line end.
{
  head -c 255 /dev/zero | tr '\0' 'A'
  head -c $((32 * 1024 * 1024)) /dev/zero | tr '\0' 'B'
} > "$E2E_DIR/TTYID.RTY"
e2e_start 80 25 --com1 "$E2E_PTY_TERM"
e2e_wait_for "Press any key" >/dev/null
e2e_keys Space
check "huge TTYID.RTY: the station starts" e2e_wait_for "1KEYS" 20
pid=$(ttyterm_pid)
e2e_keys F1
e2e_wait_for "8TTY ID" >/dev/null
for ((i = 0; i < 5; i++)); do
  e2e_keys F8
  sleep 0.3
done
sleep 1
after_kb=$(rss_kb "$pid")
check "five TTY IDs: memory within 8 MB of the usual ($usual_kb kB, now $after_kb kB)" \
  test $((after_kb - usual_kb)) -lt 8192
# Transmit: what goes out is five bounded lines, none of the rest of the file.
timeout 6 cat "$E2E_PTY_PEER" > "$E2E_DIR/sent.bin" &
reader=$!
e2e_keys F1
e2e_wait_for "2RECV" >/dev/null
e2e_keys F2
wait "$reader"
sent_a=$(tr -cd 'A' < "$E2E_DIR/sent.bin" | wc -c)
sent_b=$(tr -cd 'B' < "$E2E_DIR/sent.bin" | wc -c)
check "five TTY IDs: five lines of 255 characters sent ($sent_a)" test "$sent_a" -eq $((5 * 255))
check "five TTY IDs: nothing past the bound sent ($sent_b)" test "$sent_b" -eq 0
check "five TTY IDs: the station still running" test ! -s "$E2E_DIR/status"
e2e_keys F2
quit

# --- files a Windows editor saved with a UTF-8 byte-order mark ------------------------------
printf '\xef\xbb\xbfTIME=UTC\r\nRXLN=11\r\n' > "$E2E_DIR/BOM.RTY"
printf '\xef\xbb\xbfCQ DE K1ABC\r\n' > "$E2E_DIR/CQ.RTY"
e2e_start 80 25 BOM.RTY
e2e_wait_for "Press any key" >/dev/null
e2e_keys Space
check "byte-order mark: the parameter file read without an invalid entry" e2e_wait_for "1KEYS" 20
check "byte-order mark: its first entry taken (TIME=UTC)" e2e_rows_match 12,12 '^[0-9:]{8} UTC' 5
e2e_keys F1
e2e_wait_for "4TX CQ" >/dev/null
e2e_keys F4 F2
check "byte-order mark: the message file sends its text alone" e2e_rx_line "CQ DE K1ABC" 20
e2e_keys F2
quit

e2e_finish
