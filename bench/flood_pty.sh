#!/usr/bin/env bash
# Flood check: a pseudo-terminal line sends 400 numbered lines (about 22 kB) at full speed to
# ttyterm while a capture is open and the RX FLE compression question is held open for 10
# seconds; the capture must then hold exactly what was sent. Nothing may be thrown away while
# the receive queue is full: the kernel holds the rest until the terminal takes it.
#
# Usage: bench/flood_pty.sh [BUILD_DIR] [HOLD_SECONDS]
set -u
BUILD=${1:-build}
HOLD=${2:-10}
TTYTERM="$(readlink -f "$BUILD/term/ttyterm")"
[ -x "$TTYTERM" ] || { echo "ttyterm not found in $BUILD"; exit 1; }
command -v socat >/dev/null || { echo "socat is missing"; exit 1; }
source "$(dirname "$0")/../tests/e2e/lib.sh"
e2e_init "$TTYTERM"

printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
e2e_pty_pair
for ((i = 1; i <= 400; i++)); do printf 'LINE %04d THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123\r\n' "$i"; done > "$E2E_DIR/sent.txt"

e2e_start 80 25 --com1 "$E2E_PTY_TERM"
e2e_ask_ascii_capture FLOOD.TXT
start=$(date +%s.%N)
cat "$E2E_DIR/sent.txt" > "$E2E_PTY_PEER" &
writer=$!
sleep "$HOLD"
e2e_keys n Enter
wait "$writer"
e2e_rx_line "LINE 0400 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123" 60 >/dev/null
end=$(date +%s.%N)
e2e_keys F3
sleep 1
e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null
e2e_keys y
e2e_wait_exit >/dev/null

sent=$(wc -l < "$E2E_DIR/sent.txt")
got=$(grep -c "^LINE" "$E2E_DIR/FLOOD.TXT" 2>/dev/null || echo 0)
echo "lines sent: $sent, captured: $got, from flood start to the last line shown: $(echo "$end - $start" | bc) s"
check "the capture is exactly what was sent" cmp -s "$E2E_DIR/sent.txt" "$E2E_DIR/FLOOD.TXT"
e2e_finish
