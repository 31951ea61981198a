#!/usr/bin/env bash
# Ports other than the terminal unit's own are ours alone too: a second ttyterm keying the same
# --ptt port is refused with the port named, and a port another program holds locked (flock, as
# picocom and tio take) is refused for --ptt, --fsk-tx and --com1 alike; a port let go is free.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
command -v socat >/dev/null || { echo "socat is missing (scripts/install-deps.sh installs it)"; exit 1; }
command -v flock >/dev/null || { echo "flock (util-linux) is missing"; exit 1; }

TTYTU="$(dirname "$E2E_BIN")/../modem/ttytu"
[ -x "$TTYTU" ] || { echo "ttytu not found next to ttyterm ($TTYTU)"; exit 1; }

printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
printf 'CQ CQ DE N0CALL K\r\n' > "$E2E_DIR/cq.txt"
"$TTYTU" encode --seed 7 -o "$E2E_DIR/in.wav" "$E2E_DIR/cq.txt"
e2e_pty_pair
port=$(readlink -f "$E2E_PTY_TERM")

# refused WHAT EXPECTED ARGS...: ttyterm with ARGS ends before taking the screen, status 2,
# and says EXPECTED.
refused() {
  local what=$1 said=$2 out
  shift 2
  out=$(cd "$E2E_DIR" && "$E2E_BIN" "$@" </dev/null 2>&1 >/dev/null; echo "status=$?")
  check "$what: status 2" grep -q "status=2" <<<"$out"
  check "$what: says '$said'" grep -qF -- "$said" <<<"$out"
}

afsk=(--com1 afsk --audio-in "$E2E_DIR/in.wav" --audio-out "$E2E_DIR/out.wav")

# One ttyterm keys the transmitter through the port's RTS; a second one may not.
e2e_start 80 25 "${afsk[@]}" --ptt "$port:rts"
e2e_wait_for "Press any key" >/dev/null
e2e_keys Space
check "first instance running with --ptt" e2e_wait_for "1KEYS" 20
refused "second instance on the same --ptt port" "push-to-talk $port: in use by another program" \
  --com1 afsk --audio-in "$E2E_DIR/in.wav" --audio-out "$E2E_DIR/out2.wav" --ptt "$port:rts"
check "the first instance still runs" test ! -s "$E2E_DIR/status"
e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
check "the first instance ends with status 0" test "$(e2e_wait_exit)" = "0"
check "the --ptt port is let go at the end" flock -n "$port" true

# Another program holds the port locked: each way of using it is refused by name.
# flock holds the lock itself (-o: not passed on to the command), so ending it lets the port go.
flock -o "$port" sleep 60 </dev/null >/dev/null 2>&1 &
holder=$!
for ((i = 0; i < 50; i++)); do flock -n "$port" true 2>/dev/null || break; sleep 0.1; done
refused "--ptt on a locked port" "push-to-talk $port: in use by another program" "${afsk[@]}" --ptt "$port:dtr"
refused "--fsk-tx on a locked port" "$port: in use by another program" "${afsk[@]}" --fsk-tx "$port"
refused "--com1 on a locked port" "$port: in use by another program" --com1 "$port"
sleeper=$(pgrep -P "$holder")
kill "$holder" $sleeper 2>/dev/null
wait "$holder" 2>/dev/null

# Let go, the port serves again.
e2e_start 80 25 "${afsk[@]}" --ptt "$port:rts"
e2e_wait_for "Press any key" >/dev/null
e2e_keys Space
check "the port let go by the other program serves --ptt" e2e_wait_for "1KEYS" 20 || cat "$E2E_DIR/stderr"
e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
e2e_wait_exit >/dev/null

e2e_finish
