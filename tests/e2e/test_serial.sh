#!/usr/bin/env bash
# ttyterm on a serial line (a pseudo-terminal pair): Baudot and ASCII reception from a played
# terminal unit, an idle line that costs no CPU, a line that is lost and comes back, and a
# device path that cannot be opened.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

command -v socat >/dev/null || { echo "socat is missing (scripts/install-deps.sh installs it)"; exit 1; }

# peer BYTES: the terminal unit sends these (printf escapes) down the line.
peer() { printf "$1" > "$E2E_PTY_PEER"; }


# line_speed: the speed the line runs at, and "2stop" when two (or 1.5) stop bits are set, as
# the kernel holds them for ttyterm's end (TCGETS2: custom rates are invisible to stty).
line_speed() {
  python3 - "$E2E_PTY_TERM" <<'PY'
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
t = fcntl.ioctl(fd, 0x802C542A, bytes(44))  # TCGETS2, struct termios2
cflag = struct.unpack_from("I", t, 8)[0]
print(struct.unpack_from("I", t, 40)[0], "2stop" if cflag & 0o100 else "1stop")
PY
}

# CPU ticks (1/100 s) ttyterm used over SECONDS of idling; its pid from the tmux session.
cpu_ticks() {
  local pid a b
  pid=$(ps -eo pid=,comm=,args= | awk -v dev="$E2E_PTY_TERM" '$2 == "ttyterm" && index($0, dev) { print $1; exit }')
  [ -n "$pid" ] || { echo "no-process"; return; }
  a=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  sleep "$1"
  b=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  echo $((b - a))
}

# No time questions: the time type comes from the parameter file.
printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
e2e_pty_pair
e2e_start 80 25 --com1 "$E2E_PTY_TERM"
e2e_wait_for "Press any key" >/dev/null
e2e_keys Space
check "key line" e2e_wait_for "1KEYS   2RECV N 3RX FLE 4UOS OF 5END" 20
# A pseudo-terminal cannot do everything a UART does (no modem lines, 8-bit frames only on
# some kernels); the device says so on the message row, naming itself.
check "device notice on the message row" e2e_wait_for "$E2E_PTY_TERM: "
check "Baudot: 46 baud, 1.5 stop bits" test "$(line_speed)" = "46 2stop"

# Baudot at 45.5: letters, a FIGS shift to figures and LTRS back, CR LF.
# C Q sp D E sp K FIGS 1 LTRS A B C CR LF
peer '\x0e\x17\x04\x09\x01\x04\x0f\x1b\x17\x1f\x03\x19\x0e\x08\x02'
check "letters and a figure in between" e2e_rx_line "CQ DE K1ABC"
# R S T sp FIGS 5 9 9 sp 7 3 LTRS CR LF: without unshift-on-space a space keeps figures.
peer '\x0a\x05\x10\x04\x1b\x10\x18\x18\x04\x07\x01\x1f\x08\x02'
check "figures stay across a space" e2e_rx_line "RST 599 73"
# FIGS 3 sp 3 (code 1 after the space), unshift-on-space off, then on.
peer '\x1b\x01\x04\x01\x08\x02'
check "UOS off: 3 3" e2e_rx_line "3 3"
e2e_keys F4
check "F4 turns unshift-on-space on" e2e_wait_for "4UOS ON"
peer '\x1b\x01\x04\x01\x08\x02'
check "UOS on: 3 E" e2e_rx_line "3 E"

# The idle line: the loop waits in poll, it does not spin.
ticks=$(cpu_ticks 5)
echo "# CPU while idle on the line: $ticks ticks of 500 (5 s)"
check "idle on a pty line costs (almost) no CPU" test "$ticks" != "no-process" -a "$ticks" -le 50

# ASCII: F8, then text with a tab (dropped), an escape (dropped), bit 7 set (stripped).
e2e_keys F8
check "F8 to ASCII" e2e_wait_for "8ASCII"
check "ASCII: 110 baud, 2 stop bits" test "$(line_speed)" = "110 2stop"
peer 'HELLO\tWORLD\r\n'
check "tab dropped" e2e_rx_line "HELLOWORLD"
peer '\xd4\xc5\xd3\xd4\x1b 73\r\n'
check "bit 7 stripped, escape dropped" e2e_rx_line "TEST 73"

# The line goes away (socat ends, as an adapter pulled out) and comes back at the same path.
kill "$E2E_SOCAT_PID"
wait "$E2E_SOCAT_PID" 2>/dev/null
check "lost line reported" e2e_wait_for "$E2E_PTY_TERM: LOST, RETRYING"
ticks=$(cpu_ticks 3)
echo "# CPU while the line is lost: $ticks ticks of 300 (3 s)"
check "a lost line costs (almost) no CPU" test "$ticks" != "no-process" -a "$ticks" -le 30
e2e_pty_pair
check "line back" e2e_wait_for "$E2E_PTY_TERM: BACK"
check "settings applied again" test "$(line_speed)" = "110 2stop"
peer 'BACK ON THE AIR\r\n'
check "ASCII received after the return" e2e_rx_line "BACK ON THE AIR"

e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
check "exit status 0" test "$(e2e_wait_exit)" = "0"
e2e_stop

# A device path that cannot be opened: a plain error before the screen is taken, status 2.
e2e_start 80 25 --com1 "$E2E_DIR/nothing-here"
check "unopenable device refused" test "$(e2e_wait_exit)" = "2"
check "message names the path and reason" \
  grep -qF "cannot open $E2E_DIR/nothing-here: No such file or directory" "$E2E_DIR/stderr"

e2e_finish
