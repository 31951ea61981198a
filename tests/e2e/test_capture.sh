#!/usr/bin/env bash
# Receive, capture, post-process: ttyterm receives text from a played terminal unit on a
# pseudo-terminal line and captures it with RX FLE (compressed); ttyproc then expands the
# capture through a pipe and at a terminal (tmux), saving and printing it.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
TTYPROC="$(readlink -f "$(dirname "$1")/../proc/ttyproc")"
TTYTERM="$E2E_BIN"
[ -x "$TTYPROC" ] || { echo "ttyproc not found at $TTYPROC"; exit 1; }
command -v socat >/dev/null || { echo "socat is missing (scripts/install-deps.sh installs it)"; exit 1; }

peer() { printf -- "$1" > "$E2E_PTY_PEER"; }
hex() { od -An -tx1 -v "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }


printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
e2e_pty_pair
e2e_start 80 25 --com1 "$E2E_PTY_TERM"
e2e_wait_for "Press any key" >/dev/null
e2e_keys Space
e2e_wait_for "3RX FLE" 20 >/dev/null
e2e_keys F8
check "ASCII reception" e2e_wait_for "8ASCII"

# Text before the capture does not reach the file.
peer 'BEFORE THE CAPTURE\r\n'
check "text before the capture shown" e2e_rx_line "BEFORE THE CAPTURE"

# RX FLE asks for the name and the compression on the status line.
e2e_keys F3
check "RX FLE asks for the file name" e2e_wait_for "ENTER FILENAME FOR RECEIVING ?"
e2e_keys "CAP.TXT" Enter
check "then for compression" e2e_wait_for "DO YOU WANT COMPRESSION (Y/N) ?"
e2e_keys y Enter
check "the capture's name on the status line" e2e_wait_for "RX-CAP.TXT"

peer 'CQ CQ DE K1ABC\r\n'
peer '------------------------------\r\n'
peer 'RST 599   73\r\n'
peer 'SEE YOU'
check "captured text shown" e2e_rx_line "SEE YOU"

e2e_keys F3
check "RX FLE again stops the capture" bash -c "sleep 1; ! tmux -L '$E2E_SOCK' capture-pane -p -t tty | grep -qF 'RX-CAP.TXT'"
peer '\r\nAFTER THE CAPTURE\r\n'
check "text after the capture shown" e2e_rx_line "AFTER THE CAPTURE"

e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
check "ttyterm ends with status 0" test "$(e2e_wait_exit)" = "0"
e2e_stop

# The capture file: runs of dashes and blanks compressed, line ends CR LF, a closing line end.
cap="$E2E_DIR/CAP.TXT"
expected_cap=$(printf 'CQ CQ DE K1ABC\r\n\xff\x1e-\r\nRST 599\xff\x03 73\r\nSEE YOU\r\n' > "$E2E_DIR/expected.cap"; hex "$E2E_DIR/expected.cap")
check "capture file bytes" test "$(hex "$cap")" = "$expected_cap"

# ttyproc through a pipe: save without compression, print.
cd "$E2E_DIR"
printf 'CAP.TXT\ny\nNEW.TXT\nn\ny\n' | "$TTYPROC" --lpt1 printer.out > piped.out 2> piped.err
check "ttyproc through a pipe: status 0" test $? -eq 0
check "no error text" test ! -s piped.err
printf 'CQ CQ DE K1ABC\n------------------------------\nRST 599   73\nSEE YOU\n' > expected.text
prompts='ENTER NAME OF FILE TO PROCESS? CAP.TXT
WOULD YOU LIKE TO SAVE THE RESULTS? y
ENTER NAME OF NEW FILE? NEW.TXT
DO YOU WANT COMPRESSION (Y/N) ? n
DO YOU WANT TO PRINT THE FILE? y'
check "questions and answers in the transcript" test "$(head -5 piped.out)" = "$prompts"
check "the text after the questions" cmp -s <(tail -n +6 piped.out) expected.text
printf 'CQ CQ DE K1ABC\x17\x14\r\n------------------------------\x17\x14\r\nRST 599   73\x17\x14\r\nSEE YOU\x17\x14' > expected.new
check "new file in ART form, uncompressed" test "$(hex NEW.TXT)" = "$(hex expected.new)"
printf 'CQ CQ DE K1ABC\r\n------------------------------\r\nRST 599   73\r\nSEE YOU\r\n' > expected.prn
check "printer file" test "$(hex printer.out)" = "$(hex expected.prn)"

# The same saved compressed reads back as the same text.
printf 'CAP.TXT\ny\nNEW.CAP\ny\nn\n' | "$TTYPROC" > /dev/null
printf 'NEW.CAP\nn\nn\n' | "$TTYPROC" > again.out
check "compressed new file reads back as the text" cmp -s <(tail -n +4 again.out) expected.text

# Failures: a missing file, and answers that end too soon.
printf 'NOSUCH.CAP\n' | "$TTYPROC" > /dev/null 2> missing.err
check "missing file: status 1" test $? -eq 1
check "missing file: the error in words" grep -qF "ttyproc: NOSUCH.CAP: File not found" missing.err
printf 'CAP.TXT\n' | "$TTYPROC" > /dev/null 2> ended.err
check "ended input: status 1" test $? -eq 1
check "ended input: says so" grep -qF "standard input ended while waiting for an answer" ended.err

# ttyproc at a terminal: questions answered with keys, the screen cleared, the text shown.
E2E_BIN="$TTYPROC"
e2e_start 80 25 --lpt1 tmux-printer.out
check "ttyproc asks at a terminal" e2e_wait_for "ENTER NAME OF FILE TO PROCESS?"
e2e_keys "" Enter
check "an empty answer asks again" bash -c "sleep 0.5; test \$(tmux -L '$E2E_SOCK' capture-pane -p -t tty | grep -c 'ENTER NAME OF FILE TO PROCESS?') -eq 2"
e2e_keys "CAP.TXT" Enter
e2e_wait_for "WOULD YOU LIKE TO SAVE THE RESULTS?" >/dev/null
e2e_keys n Enter
e2e_wait_for "DO YOU WANT TO PRINT THE FILE?" >/dev/null
e2e_keys n Enter
check "ttyproc at a terminal: status 0" test "$(e2e_wait_exit)" = "0"
screen=$(e2e_screen)
check "screen cleared, text from the top" test "$(printf '%s\n' "$screen" | head -4)" = "$(cat expected.text)"
check "no question left on the screen" bash -c "! printf '%s' \"\$1\" | grep -qF 'ENTER NAME'" _ "$screen"
check "nothing printed when not asked" test ! -e tmux-printer.out
e2e_stop
E2E_BIN="$TTYTERM"

e2e_finish
