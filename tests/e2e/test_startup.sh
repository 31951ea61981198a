#!/usr/bin/env bash
# ttyterm as a new user meets it: banner, parameter file, time questions, working screen, quit.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

# 80 columns, no parameter file.
e2e_start 80 25
check "banner" e2e_wait_for "CORMORANT-X"
check "key prompt" e2e_wait_for "Press any key to start"
e2e_keys Space
check "missing parameter file reported" e2e_wait_for "ERROR ACCESSING FILE - PARMS.RTY"
check "error number" e2e_wait_for "ERROR NUMBER 53"
check "time type question" e2e_wait_for "ENTER THE TIME TYPE ?" 10
e2e_keys Enter
check "time question" e2e_wait_for "ENTER THE TIME ?"
e2e_keys Enter
check "date question" e2e_wait_for "ENTER THE DATE ?"
e2e_keys Enter
check "key line" e2e_wait_for "1KEYS   2RECV N 3RX FLE 4UOS OF 5END    6PRT OF 7" 
check "status line clock" bash -c "$(declare -f e2e_row e2e_screen); E2E_SOCK=$E2E_SOCK; e2e_row 12 | grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2} UTC  [0-9]{2}-[0-9]{2}-[0-9]{4}     ?[ 0-9]{2}: ?[0-9]{1,2}: ?[0-9]{1,2}'"
e2e_keys F1
check "second layer" e2e_wait_for "3TX FLE 4TX CQ  5RESET"
e2e_keys F1
check "first layer again" e2e_wait_for "5END"
# RESET (second layer F5) without a command tail: a soft reset asks the time questions again.
e2e_keys F1
e2e_wait_for "5RESET" >/dev/null
e2e_keys F5
check "soft reset asks the time type again" e2e_wait_for "THE DEFAULT TIME TYPE IS 'UTC'"
e2e_keys Enter Enter Enter
check "soft reset back in the first layer" e2e_wait_for "5END"
e2e_keys F5
check "quit question" e2e_wait_for "DO YOU REALLY WANT TO QUIT (Y/N)?"
e2e_keys n
sleep 0.5
check "n returns to work" bash -c "! (tmux -L $E2E_SOCK capture-pane -p -t tty | grep -q 'REALLY WANT')"
e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys Y
check "exit status 0 after Y" test "$(e2e_wait_exit)" = "0"
e2e_stop

# 40 columns with a parameter file: lines echoed, an invalid entry, time type from the file.
printf 'TIME=EST\r\nRXLN=5\r\nBOGUS\r\n' > "$E2E_DIR/PARMS.RTY"
e2e_start 40 25
e2e_wait_for "Press any key" >/dev/null
e2e_keys Space
check "entries echoed" e2e_wait_for "RXLN=5"
check "invalid entry" e2e_wait_for "INVALID PARMS.RTY ENTRY"
check "entry quoted" e2e_wait_for "    BOGUS"
e2e_keys Enter
check "40-column key line" e2e_wait_for "1KEYS   2RECV N 3RX FLE 4UOS OF 5END" 10
check "second key row" e2e_wait_for "6PRT OF 7"
check "time type from file" e2e_wait_for "EST"
e2e_keys F5
e2e_wait_for "QUIT" >/dev/null
e2e_keys y
check "exit status 0" test "$(e2e_wait_exit)" = "0"
e2e_stop

# A terminal too small gets a clear message and status 2.
e2e_start 30 20
check "small terminal refused" test "$(e2e_wait_exit)" = "2"
check "message names the size" grep -q "at least 24 rows and 40 columns" "$E2E_DIR/stderr"

e2e_finish
