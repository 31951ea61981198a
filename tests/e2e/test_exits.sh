#!/usr/bin/env bash
# Ways out of ttyterm: END, RESET and the stop signals each write what a compressed capture
# holds back, put the serial line's settings back and give the user's screen back; a printer
# pipe whose reader has gone does not end the program.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
command -v socat >/dev/null || { echo "socat is missing (scripts/install-deps.sh installs it)"; exit 1; }

peer() { printf -- "$1" > "$E2E_PTY_PEER"; }
hex() { od -An -tx1 -v "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
ttyterm_pid() { pgrep -P "$(tmux -L "$E2E_SOCK" display -p -t tty '#{pane_pid}')" | head -1; }
pane() { tmux -L "$E2E_SOCK" display -p -t tty "$1"; }

printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
e2e_pty_pair
stty_before=$(stty -g -F "$E2E_PTY_TERM")

# start_capture NAME: ttyterm on the pty, ASCII, a compressed capture to NAME, and a line
# that ends in a run the writer holds back.
start_capture() {
  e2e_start 80 25 --com1 "$E2E_PTY_TERM" "${@:2}"
  e2e_ask_ascii_capture "$1"
  e2e_keys y Enter
  e2e_wait_for "RX-$1" >/dev/null
  peer 'WORTH KEEPING XX'
  e2e_rx_line "WORTH KEEPING XX" >/dev/null
}

expected=$(printf 'WORTH KEEPING XX\r\n' > "$E2E_DIR/expected.cap"; hex "$E2E_DIR/expected.cap")

# END, Y.
start_capture END.TXT
e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
check "END: status 0" test "$(e2e_wait_exit)" = "0"
check "END: the held run and the line end in the capture" test "$(hex "$E2E_DIR/END.TXT")" = "$expected"

# RESET (second layer F5), then END.
start_capture RESET.TXT
e2e_keys F1
e2e_wait_for "5RESET" >/dev/null
e2e_keys F5
e2e_wait_for "3RX FLE" 20 >/dev/null
check "RESET: the capture is ended" test "$(hex "$E2E_DIR/RESET.TXT")" = "$expected"
e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
e2e_wait_exit >/dev/null

# The stop signals: capture, serial line and screen as END leaves them; status 128 + signal.
for sig in TERM INT HUP QUIT; do
  start_capture "$sig.TXT"
  pid=$(ttyterm_pid)
  num=$(kill -l "$sig")
  kill -s "$sig" "$pid"
  check "SIG$sig: status $((128 + num))" test "$(e2e_wait_exit)" = "$((128 + num))"
  check "SIG$sig: the held run and the line end in the capture" test "$(hex "$E2E_DIR/$sig.TXT")" = "$expected"
  check "SIG$sig: the serial line's settings back" test "$(stty -g -F "$E2E_PTY_TERM")" = "$stty_before"
  check "SIG$sig: the normal screen back, cursor shown" test "$(pane '#{alternate_on}#{cursor_flag}')" = "01"
done

# A printer pipe whose reader goes away: the printer fails, the station goes on.
mkfifo "$E2E_DIR/printer.fifo"
(head -c 5 "$E2E_DIR/printer.fifo" > "$E2E_DIR/printed") &
reader=$!
start_capture PIPE.TXT --lpt1 "$E2E_DIR/printer.fifo"
e2e_keys F6
e2e_wait_for "6PRT ON" >/dev/null
peer '\r\nFIRST LINE FOR THE PRINTER\r\n'
wait "$reader"
peer 'AFTER THE READER LEFT\r\n'
check "printer reader gone: still receiving" e2e_rx_line "AFTER THE READER LEFT"
check "printer reader gone: still running" test ! -s "$E2E_DIR/status"
e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
check "printer reader gone: END gives status 0" test "$(e2e_wait_exit)" = "0"

# A FIFO named as the capture is refused with a message; the terminal keeps going.
mkfifo "$E2E_DIR/NOWRITER.TXT"
start_capture FIRST.TXT
e2e_keys F3
e2e_wait_for "3RX FLE" >/dev/null
e2e_keys F3
e2e_wait_for "ENTER FILENAME FOR RECEIVING ?" >/dev/null
e2e_keys NOWRITER.TXT Enter
check "FIFO capture: refused with a message" e2e_wait_for "NOT A REGULAR FILE"
peer '\r\nSTILL RECEIVING\r\n'
check "FIFO capture: the terminal goes on" e2e_rx_line "STILL RECEIVING"
e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
check "FIFO capture: END gives status 0" test "$(e2e_wait_exit)" = "0"

# A second ttyterm on a port the first holds is refused with the port named.
start_capture BUSY.TXT
second=$(cd "$E2E_DIR" && script -qec "TERM=screen-256color '$E2E_BIN' --com1 '$E2E_PTY_TERM'" /dev/null </dev/null 2>&1; echo "status=$?")
check "busy port: the second is refused with status 2" grep -q "status=2" <<<"$second"
check "busy port: the message names the port" grep -qF "$E2E_PTY_TERM: in use by another program" <<<"$second"
peer '\r\nSTILL OURS\r\n'
check "busy port: the first still receives" e2e_rx_line "STILL OURS"
e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
e2e_wait_exit >/dev/null

# No screen the program can drive: a clear message, status 2, the serial line as it was.
no_screen() {
  local what=$1 run=$2 out
  out=$(cd "$E2E_DIR" && eval "$run" 2>&1)
  check "$what: status 2" grep -q "status=2" <<<"$out"
  check "$what: says why" grep -q "ttyterm: .*TERM\|ttyterm: .*terminal" <<<"$out"
  check "$what: no crash" test -z "$(grep -i "abort\|terminate" <<<"$out")"
  check "$what: the serial line's settings back" test "$(stty -g -F "$E2E_PTY_TERM")" = "$stty_before"
}
no_screen "no terminal" "'$E2E_BIN' --com1 '$E2E_PTY_TERM' </dev/null >/dev/null; echo status=\$?"
# ncurses keeps what it allocated for a terminal it refused; the sanitizer build is not to count that as ours.
for t in dumb no-such-terminal; do
  no_screen "TERM=$t" "script -qec \"TERM=$t ASAN_OPTIONS=detect_leaks=0 '$E2E_BIN' --com1 '$E2E_PTY_TERM'\" /dev/null </dev/null; echo status=\$?"
done

e2e_finish
