#!/usr/bin/env bash
# A radio that stops answering never holds the terminal: ttyterm on `--com1 afsk` keyed
# through a rigctld (hamlib's dummy radio) that is stopped (SIGSTOP), killed and started again,
# or reached through a proxy that goes silent or answers garbage. The clock and the keys go on,
# the message row says what happened, a release the radio does not confirm stays on the status
# line, F5 and a signal end the program within 2 s with status 1 and a line on standard error
# when the release was never confirmed, the dial of a lost radio reads -----.-- and stays out of
# LOG.ADI, and the terminal connects again by itself when rigctld is back.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_rig_station

PROXY_PID=""
trap '[ -n "$PROXY_PID" ] && kill "$PROXY_PID" 2>/dev/null; e2e_rigctld_stop; e2e_cleanup' EXIT
e2e_rigctld_start || exit 1

# start_keyed PORT LABEL: ttyterm on the rigctld (or proxy) at PORT, in Transmit with the
# radio keyed.
start_keyed() {
  e2e_start_working 80 25 --com1 afsk --audio-in "$E2E_DIR/in.wav" --audio-out "$E2E_DIR/out.wav" \
    --rigctld "127.0.0.1:$1"
  e2e_keys F2
  check "$2: F2 to Transmit" e2e_wait_for "2XMIT N"
  check "$2: the radio keyed" e2e_ptt_is 1
}

clock_text() { e2e_row 12 | cut -c1-8; }
# clock_moves LABEL: the status line's clock changes within 3 s.
clock_moves() {
  local before i
  before=$(clock_text)
  for ((i = 0; i < 30; i++)); do
    sleep 0.1
    [ "$(clock_text)" != "$before" ] && return 0
  done
  echo "--- the clock stood at '$before'"
  return 1
}

# typed_shows TEXT: typed TEXT is in the transmit window within 1 s.
typed_shows() {
  e2e_keys "$1"
  e2e_rows_match 13,23 "$1" 1
}

# quit_unconfirmed LABEL: F5 and Y end the program within 2 s, with status 1 and the release
# that was never confirmed on standard error.
quit_unconfirmed() {
  e2e_keys F5
  check "$1: the quit question" e2e_wait_for "QUIT"
  e2e_keys y
  check "$1: ended within 2 s with status 1" test "$(e2e_exit_within 2)" = "1"
  check "$1: the release not confirmed on standard error" grep -q "NOT RELEASED.*may still be keyed" "$E2E_DIR/stderr"
}

# --- rigctld stopped while keyed --------------------------------------------------------------
start_keyed "$E2E_RIG_PORT" "stopped"
kill -STOP "$E2E_RIG_PID"
# The stall is said about a second in, until hamlib gives the call up half a second later and
# the message row says the radio is lost: the screens of those seconds are kept to look at.
for ((i = 0; i < 100; i++)); do e2e_screen; sleep 0.05; done >"$E2E_DIR/stall_screens" &
watcher=$!
check "stopped: the clock goes on" clock_moves
check "stopped: typed text shows within 1 s" typed_shows "ABC"
wait "$watcher"
check "stopped: the message row said the radio does not answer" grep -q "NOT ANSWERING" "$E2E_DIR/stall_screens"
e2e_keys F2
check "stopped: F2 back to Receive" e2e_wait_for "2RECV N" 10
check "stopped: the status line warns of the release" e2e_wait_for "PTT NOT RELEASED" 5
quit_unconfirmed "stopped"
kill -CONT "$E2E_RIG_PID"

# A signal while the radio does not answer: the same way out, as fast.
start_keyed "$E2E_RIG_PORT" "signal"
kill -STOP "$E2E_RIG_PID"
sleep 0.5
pid=$(e2e_pid)
check "signal: ttyterm found" test -n "$pid"
kill -TERM "$pid"
check "signal: SIGTERM ends it within 2 s with status 1" test "$(e2e_exit_within 2)" = "1"
check "signal: the release not confirmed on standard error" grep -q "NOT RELEASED" "$E2E_DIR/stderr"
kill -CONT "$E2E_RIG_PID"
e2e_ptt_is 0 5 >/dev/null || e2e_rig T 0 >/dev/null

# --- rigctld killed while keyed, then started again ---------------------------------------------
start_keyed "$E2E_RIG_PORT" "killed"
port=$E2E_RIG_PORT
check "killed: the dial read" e2e_rows_match 24 '145000\.0 ' 10
e2e_rigctld_stop
check "killed: the message row says the radio is lost" e2e_wait_for "RADIO rigctld 127.0.0.1:$port LOST" 5
e2e_keys F2
check "killed: F2 back to Receive" e2e_wait_for "2RECV N" 10
check "killed: the status line warns of the release" e2e_wait_for "PTT NOT RELEASED" 5
check "killed: the dial is unknown" e2e_rows_match 24 '-----\.-- ' 10
sleep 6
check "killed: the warning stays after the message has gone" e2e_rows_match 12 'PTT NOT RELEASED' 1
e2e_keys M-l
check "killed: log call question" e2e_wait_for "ENTER CALLSIGN OF STATION WORKED ?"
e2e_keys "k1abc" Enter
e2e_wait_for "ENTER COMMENTS AND/OR OTHER DATA ?" >/dev/null
e2e_keys "599" Enter
for ((i = 0; i < 50; i++)); do [ -s "$E2E_DIR/LOG.ADI" ] && break; sleep 0.1; done
check "killed: the record is K1ABC's" grep -q '<CALL:5>K1ABC' "$E2E_DIR/LOG.ADI"
check "killed: no FREQ from a lost radio" bash -c "! grep -q '<FREQ:' '$E2E_DIR/LOG.ADI'"
check "killed: no BAND from a lost radio" bash -c "! grep -q '<BAND:' '$E2E_DIR/LOG.ADI'"

e2e_rigctld_start "$port" || exit 1
check "back: the message row says the radio is back" e2e_wait_for "RADIO rigctld 127.0.0.1:$port BACK" 20
check "back: the warning goes" bash -c "for i in \$(seq 50); do tmux -L '$E2E_SOCK' capture-pane -p -t tty | sed -n 12p | grep -q 'PTT NOT RELEASED' || exit 0; sleep 0.1; done; exit 1"
check "back: the dial read again" e2e_rows_match 24 '145000\.0 ' 10
check "back: the radio unkeyed" e2e_ptt_is 0
e2e_keys F2
check "back: F2 to Transmit" e2e_wait_for "2XMIT N"
check "back: keyed again" e2e_ptt_is 1
e2e_rigctld_stop
quit_unconfirmed "killed while keyed"
e2e_rigctld_start "$port" || exit 1

# --- a proxy that goes silent, or answers garbage, while keyed ----------------------------------
proxy_port=$((20000 + RANDOM % 30000))
echo pass >"$E2E_DIR/mode"
python3 "$(dirname "$0")/rig_proxy.py" "$proxy_port" "$E2E_RIG_PORT" "$E2E_DIR/mode" >"$E2E_DIR/proxy.out" &
PROXY_PID=$!
for ((i = 0; i < 50; i++)); do grep -q ready "$E2E_DIR/proxy.out" 2>/dev/null && break; sleep 0.1; done

for bad in silent garbage; do
  start_keyed "$proxy_port" "$bad"
  echo "$bad" >"$E2E_DIR/mode"
  check "$bad: the clock goes on" clock_moves
  check "$bad: typed text shows within 1 s" typed_shows "XYZ"
  check "$bad: the dial is unknown" e2e_rows_match 24 '-----\.-- ' 10
  quit_unconfirmed "$bad"
  echo pass >"$E2E_DIR/mode"
  e2e_ptt_is 0 3 >/dev/null || e2e_rig T 0 >/dev/null
done

e2e_finish
