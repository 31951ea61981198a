#!/usr/bin/env bash
# Soak run: ttyterm on its built-in loop-back terminal unit (--com1 loop) for a long time,
# driven through a private tmux server with real keys, and checked at the end.
#
# Usage: bench/soak.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR  build folder holding term/ttyterm and proc/ttyproc (default: build)
#   SECONDS    how long to keep the traffic going (default 3600); the cycle running when the
#              time is up is finished, so the run lasts a few minutes longer at most
# Environment: SOAK_KEEP=1 keeps the work folder even when every check passed.
#   SOAK_RIGCTLD=SECONDS names a radio as well: hamlib's dummy behind a rigctld on 127.0.0.1
#   (--rigctld), killed and started again on the same port every SECONDS. The terminal reads
#   its dial throughout; at the end the dial must be read again after the last restart, and
#   the run's checks hold as without a radio (nothing waits on the radio).
#
# Traffic, repeated in cycles until the time is up (every line is unique, it carries the
# cycle number):
#   - Baudot at 45.5 baud (the first slot of the default Baudot speed list): typed lines and
#     CQ.RTY (TX CQ);
#   - F8 to ASCII at 1200 baud (the parameter file puts 1200 in the first slot of the ASCII
#     list, and F8 always starts a mode at its first speed): typed lines with runs of 3, 26
#     and 300 equal characters, RYS.RTY (TX RYS) and MSG1.TXT (Alt-1, FILE1);
#   - RX FLE captures, compressed and plain in turn; the first one of each cycle spans the
#     switch from Baudot to ASCII;
#   - parking: lines typed in Receive are parked with Alt-T (TXBUFFER.RTY is checked byte for
#     byte), brought back with Alt-T and sent after F2;
#   - SELCAL to disk (Alt-S, answers D and SEL.CAP): a line carrying the own call N0CALL
#     (ASEL/BSEL) starts the routing, NNNN ends it; in ASCII every cycle, in Baudot every
#     second cycle;
#   - F8 back to Baudot.
# The terminal stays in Transmit except while parked text is typed, and the printer echo
# (PRT ON, --lpt1 to a file in the work folder) stays on for the whole run.
#
# The oracle. Every text sent is upper-case letters, digits, blank and , - . / ? ( ), lines
# ending in CR LF, so each character exists in both codes and comes back unchanged. The
# terminal's receive rules then make the received text equal to the text sent: every CR goes
# out twice and the second is dropped on receipt, the LF after a CR is swallowed as the
# screen's own line feed, the LTRS after a LF only shifts, and a capture writes each CR as a
# line end. So the script writes down, as it queues text, the text that must be received.
# After each piece it waits until the printer file has grown to the expected size and then a
# little longer: the printer has a line's CR LF as soon as its first CR arrives, while the
# second CR and the LF (and in Baudot the LTRS) are still on the line, and a capture stopped
# before they arrive would rightly turn that LF into a line feed of its own. The line is then
# quiet, so captures start and stop, modes change and SELCAL turns on and off only between
# pieces, never while a character is on the line. At the end:
#   (a) every capture file, expanded by ttyproc (answers: no new file, print to a file), equals
#       the text queued while that capture was on; SEL.CAP equals, for each SELCAL piece, the
#       text after the own call up to and including NNNN plus the line end that closes the
#       routing; the printer file equals the whole text queued during the run;
#   (b) memory stays flat: ttyterm's VmRSS (from /proc/PID/status, every 60 s; every 10 s in
#       runs shorter than 15 minutes) in the last quarter of the run stays within 512 kB of
#       the first quarter's maximum;
#   (c) ttyterm is alive at the end and ends with status 0 on F5 and Y, with nothing on its
#       standard error.
# A summary of figures is printed; the exit status is 1 when any check failed, 2 on a usage
# error.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
duration="${2:-3600}"
if ! [[ "$duration" =~ ^[0-9]+$ ]] || [ "$duration" -lt 60 ]; then
  echo "soak: SECONDS must be a whole number of at least 60 (got '$duration')" >&2
  exit 2
fi
ttyterm="$build/term/ttyterm"
ttyproc="$build/proc/ttyproc"
for prog in "$ttyterm" "$ttyproc"; do
  [ -x "$prog" ] || { echo "soak: $prog not found; build the targets ttyterm and ttyproc first" >&2; exit 2; }
done
command -v tmux >/dev/null || { echo "soak: tmux is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }

# The e2e helpers: ttyterm in a private tmux server, keys in, screen out.
set +u
# shellcheck source-path=SCRIPTDIR/.. source=tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"
set -u
e2e_init "$ttyterm"
ttyproc="$(readlink -f "$ttyproc")"
W="$E2E_DIR"

sample_every=60
[ "$duration" -lt 900 ] && sample_every=10

FAILS=0
SAMPLER_PID=""
RESTARTER_PID=""
rig_every="${SOAK_RIGCTLD:-0}"
if ! [[ "$rig_every" =~ ^[0-9]+$ ]]; then
  echo "soak: SOAK_RIGCTLD must be a whole number of seconds (got '$rig_every')" >&2
  exit 2
fi
fail() {
  echo "FAILED - $*"
  FAILS=$((FAILS + 1))
}
# A step that cannot go on (the terminal does not answer as it must) ends the run.
die() {
  echo "FAILED - $*"
  echo "--- screen:"
  e2e_screen || true
  FAILS=$((FAILS + 1))
  exit 1
}
soak_cleanup() {
  local rc=$?
  if [ -n "$SAMPLER_PID" ]; then kill "$SAMPLER_PID" >/dev/null 2>&1 || true; fi
  stop_rigctld
  e2e_stop
  if [ "$rc" -ne 0 ] || [ "$FAILS" -ne 0 ] || [ "${SOAK_KEEP:-0}" = 1 ]; then
    echo "soak: work folder kept: $W"
  else
    rm -rf "$W"
  fi
}
trap soak_cleanup EXIT

# ---------------------------------------------------------------- the station's files
printf 'TIME=UTC\r\nASCI1=1200\r\nASEL=N0CALL\r\nBSEL=N0CALL\r\nFILE1=MSG1.TXT\r\n' > "$W/PARMS.RTY"
printf 'CQ CQ CQ DE W9SOAK W9SOAK W9SOAK\r\nCQ CQ CQ DE W9SOAK W9SOAK W9SOAK PSE K\r\n' > "$W/CQ.RTY"
{
  printf 'RYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRY\r\n'
  printf 'THE QUICK BROWN FOX JUMPED OVER THE LAZY DOGS BACK 1234567890\r\n'
  printf 'THE QUICK BROWN FOX JUMPED OVER THE LAZY DOGS BACK 1234567890\r\n'
} > "$W/RYS.RTY"
for ((i = 1; i <= 20; i++)); do
  printf 'MSG1 LINE %02d, W9SOAK TEST TRAFFIC (0123456789) - ABCDEFGHIJKLMNOPQRSTUVWXYZ ./?\r\n' "$i"
done > "$W/MSG1.TXT"

LPT="$W/LPT1.OUT"
EXPECT_ALL="$W/expected.all"
: > "$EXPECT_ALL"

# ---------------------------------------------------------------- bookkeeping
MODE=BAUDOT
declare -A SENT=([BAUDOT]=0 [ASCII]=0) RECV=([BAUDOT]=0 [ASCII]=0)
CAP_NAME=""        # the RX FLE capture that is open, if any
CAP_EXPECT=""      # where the text it must hold is written down
CAPTURES=()        # NAME:EXPECTFILE of every capture taken
SEL_EXPECT="$W/expected.sel"
SEL_PIECES=0
LAST_SYNC=0        # size of the printer file at the last quiet line
: > "$SEL_EXPECT"

lpt_size() { stat -c %s "$LPT" 2>/dev/null || echo 0; }

# expect TEXT: TEXT (line ends included) has been queued for sending now.
expect() {
  printf '%s' "$1" >> "$EXPECT_ALL"
  if [ -n "$CAP_NAME" ]; then printf '%s' "$1" >> "$CAP_EXPECT"; fi
  SENT[$MODE]=$((SENT[$MODE] + ${#1}))
}
# expect_file FILE: the bytes of FILE have been queued for sending now.
expect_file() {
  cat "$1" >> "$EXPECT_ALL"
  if [ -n "$CAP_NAME" ]; then cat "$1" >> "$CAP_EXPECT"; fi
  SENT[$MODE]=$((SENT[$MODE] + $(stat -c %s "$1")))
}
# type_text TEXT: TEXT typed as it is (no key names).
type_text() { tmux -L "$E2E_SOCK" send-keys -t tty -l -- "$1"; }

# quiet: waits until everything queued has been received (the printer file has the expected
# size); the time allowed follows from the number of characters still on their way.
quiet() {
  local want have limit i
  want=$(stat -c %s "$EXPECT_ALL")
  have=$(lpt_size)
  if [ "$MODE" = BAUDOT ]; then limit=$(((want - have) / 3 + 30)); else limit=$(((want - have) / 40 + 30)); fi
  for ((i = 0; i < limit * 5; i++)); do
    have=$(lpt_size)
    if [ "$have" -eq "$want" ]; then
      # The rest of the line end: two frames in ASCII, three in Baudot (165 ms each).
      if [ "$MODE" = BAUDOT ]; then sleep 1; else sleep 0.5; fi
      have=$(lpt_size)
      [ "$have" -eq "$want" ] || break
      RECV[$MODE]=$((RECV[$MODE] + have - LAST_SYNC))
      LAST_SYNC=$have
      return 0
    fi
    [ "$have" -gt "$want" ] && break
    sleep 0.2
  done
  echo "--- printer file: $(lpt_size) bytes, expected $want; the difference:"
  cmp "$LPT" "$EXPECT_ALL" || true
  die "received text did not arrive as sent (mode $MODE)"
}

# line TEXT: types TEXT and Enter in the transmit window.
line() {
  type_text "$1"
  e2e_keys Enter
  expect "$1"$'\r\n'
}

layer2_key() {  # layer2_key KEY LABEL: presses KEY on the second layer, back to the first
  e2e_keys F1
  e2e_wait_for "$2" >/dev/null || die "second key layer ($2) not shown"
  e2e_keys "$1"
  e2e_keys F1
  e2e_wait_for "3RX FLE" >/dev/null || die "first key layer not shown again"
}

capture_start() {  # capture_start NAME y|n
  e2e_keys F3
  e2e_wait_for "ENTER FILENAME FOR RECEIVING ?" >/dev/null || die "RX FLE asks for no file name"
  type_text "$1"
  e2e_keys Enter
  e2e_wait_for "DO YOU WANT COMPRESSION (Y/N) ?" >/dev/null || die "RX FLE asks nothing about compression"
  e2e_keys "$2" Enter
  e2e_wait_for "RX-$1" >/dev/null || die "capture $1 not shown on the status line"
  CAP_NAME=$1
  CAP_EXPECT="$W/expected.$1"
  : > "$CAP_EXPECT"
  CAPTURES+=("$1:$CAP_EXPECT:$2")
}

capture_stop() {
  local i
  e2e_keys F3
  for ((i = 0; i < 100; i++)); do
    e2e_screen | grep -qF "RX-$CAP_NAME" || break
    sleep 0.1
  done
  [ "$i" -lt 100 ] || die "capture $CAP_NAME still shown after RX FLE"
  CAP_NAME=""
  CAP_EXPECT=""
}

to_mode() {  # to_mode ASCII|BAUDOT: F8 on a quiet line
  # The LTRS after a Baudot line feed prints nothing, so it may still be on the line when
  # the printer file is complete; a frame lasts 165 ms at 45.5 baud.
  sleep 1
  e2e_keys F8
  if [ "$1" = ASCII ]; then
    e2e_wait_for "8ASCII" >/dev/null || die "F8 did not switch to ASCII"
    e2e_wait_for "71200" >/dev/null || die "ASCII not at 1200 baud"
  else
    e2e_wait_for "8BAUDOT" >/dev/null || die "F8 did not switch to Baudot"
    e2e_wait_for "745.5" >/dev/null || die "Baudot not at 45.5 baud"
  fi
  MODE=$1
}

# file_is NAME FILE2 [SECONDS]: waits until NAME in the work folder equals FILE2.
file_is() {
  local i
  for ((i = 0; i < ${3:-10} * 10; i++)); do
    [ -f "$W/$1" ] && cmp -s "$W/$1" "$2" && return 0
    sleep 0.1
  done
  return 1
}

# park K: lines typed in Receive, parked, checked, brought back and sent.
park() {
  local k=$1 t1 t2
  t1="PARKED $k FIRST LINE, TYPED IN RECEIVE"
  t2="PARKED $k SECOND LINE 0123456789"
  e2e_keys F2
  e2e_wait_for "2RECV N" >/dev/null || die "F2 did not switch to Receive"
  type_text "$t1"; e2e_keys Enter
  type_text "$t2"; e2e_keys Enter
  e2e_wait_for "${t2}↨" >/dev/null || die "typed text not shown in the transmit window"
  printf '%s\r\n%s\r\n' "$t1" "$t2" > "$W/expected.park"
  e2e_keys M-t
  file_is TXBUFFER.RTY "$W/expected.park" || die "TXBUFFER.RTY does not hold the parked text"
  sleep 0.5
  e2e_keys M-t
  sleep 0.5
  e2e_keys F2
  e2e_wait_for "2XMIT N" >/dev/null || die "F2 did not switch to Transmit"
  expect "$t1"$'\r\n'"$t2"$'\r\n'
  quiet
}

# selcal K: SELCAL to disk, a piece called to N0CALL, SELCAL off again.
selcal() {
  local k=$1 body
  e2e_keys M-s
  e2e_wait_for "DO YOU WANT SELCAL DATA SENT TO DISK, PRINTER OR BOTH (D/P/B) ?" >/dev/null ||
    die "Alt-S asks nothing"
  e2e_keys d Enter
  e2e_wait_for "ENTER SELCAL FILENAME FOR RECEIVING ?" >/dev/null || die "no SELCAL file name question"
  type_text SEL.CAP
  e2e_keys Enter
  e2e_wait_for "SELCAL SET TO DISK" >/dev/null || die "SELCAL not set to disk"
  line "RYRYRY BEFORE THE CALL $k"
  quiet
  body="MSG $k FOR YOU, ROUTED BY SELCAL ($MODE)"
  line "ZCZC N0CALL DE W9SOAK"
  line "$body"
  line "NNNN"
  line "AFTER THE END $k"
  quiet
  printf ' DE W9SOAK\r\n%s\r\nNNNN\r\n' "$body" >> "$SEL_EXPECT"
  SEL_PIECES=$((SEL_PIECES + 1))
  e2e_keys M-s
  e2e_wait_for "SELCAL TURNED OFF" >/dev/null || die "SELCAL not turned off"
}

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# ---------------------------------------------------------------- the radio
# The rigctld's process id is kept in a file: the restarter runs in a shell of its own.
stop_rigctld() {
  if [ -n "$RESTARTER_PID" ]; then
    kill "$RESTARTER_PID" >/dev/null 2>&1 || true
    wait "$RESTARTER_PID" 2>/dev/null || true
    RESTARTER_PID=""
  fi
  if [ -s "$W/rigctld.pid" ]; then kill "$(cat "$W/rigctld.pid")" >/dev/null 2>&1 || true; fi
  rm -f "$W/rigctld.pid"
}
radio_args=()
if [ "$rig_every" -gt 0 ]; then
  command -v rigctld >/dev/null || { echo "soak: rigctld is missing (scripts/install-deps.sh --dev)" >&2; exit 2; }
  e2e_rigctld_start >/dev/null || { echo "soak: rigctld would not start" >&2; exit 2; }
  exec 7>&-  # nothing is keyed: rigctld may close its radio between clients
  echo "$E2E_RIG_PID" > "$W/rigctld.pid"
  radio_args=(--rigctld "127.0.0.1:$E2E_RIG_PORT")
  (
    set +e
    restarts=0
    while :; do
      sleep "$rig_every"
      pid=$(cat "$W/rigctld.pid")
      kill "$pid" 2>/dev/null
      while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
      sleep 2  # down for a moment: the terminal finds it lost
      e2e_rigctld_start "$E2E_RIG_PORT" >/dev/null && exec 7>&-
      echo "$E2E_RIG_PID" > "$W/rigctld.pid"
      restarts=$((restarts + 1))
      echo "$restarts" > "$W/rigctld.restarts"
    done
  ) &
  RESTARTER_PID=$!
fi

# ---------------------------------------------------------------- start
e2e_start 80 25 --com1 loop --lpt1 "$LPT" "${radio_args[@]}"
e2e_wait_for "Press any key" 20 >/dev/null || die "no banner"
e2e_keys Space
e2e_wait_for "1KEYS   2RECV N" 30 >/dev/null || die "the key line did not appear"
pane_pid=$(tmux -L "$E2E_SOCK" list-panes -t tty -F '#{pane_pid}')
PID=$(pgrep -P "$pane_pid" -x ttyterm || true)
[ -n "$PID" ] || die "no ttyterm process under the tmux pane"

e2e_keys F6
e2e_wait_for "6PRT ON" >/dev/null || die "printer echo not on"
e2e_keys F2
e2e_wait_for "2XMIT N" >/dev/null || die "F2 did not switch to Transmit"
e2e_wait_for "745.5" >/dev/null || die "Baudot not at 45.5 baud"

start=$(date +%s)
(
  while kill -0 "$PID" 2>/dev/null; do
    echo "$(($(date +%s) - start)) $(rss_kb "$PID")"
    sleep "$sample_every"
  done
) > "$W/rss.log" &
SAMPLER_PID=$!

echo "soak: ttyterm pid $PID, work folder $W, $duration s of traffic, RSS every $sample_every s"

# ---------------------------------------------------------------- cycles
k=0
while :; do
  k=$((k + 1))
  if [ $((k % 2)) -eq 1 ]; then c1=y; c2=n; else c1=n; c2=y; fi
  kind1=PLAIN; [ "$c1" = y ] && kind1=COMPRESSED

  # Baudot at 45.5, a capture that goes on into ASCII.
  capture_start "B$k.CAP" "$c1"
  line "CYCLE $k BAUDOT, CAPTURE $kind1, W9SOAK DE N0SOAK"
  line "RST 599 599 QTH NOWHERE 12345 (TEST) 73/88 ?"
  quiet
  layer2_key F4 "4TX CQ"
  expect_file "$W/CQ.RTY"
  quiet
  to_mode ASCII
  line "CYCLE $k ASCII 1200, STILL IN CAPTURE B$k"
  line "RUN OF 3 YYY, OF 26 $(printf 'E%.0s' {1..26}) AND OF 300:"
  line "$(printf -- '-%.0s' {1..300})"
  quiet
  capture_stop

  # ASCII at 1200: stored files in a capture of the other kind.
  capture_start "A$k.CAP" "$c2"
  layer2_key F6 "6TX RYS"
  expect_file "$W/RYS.RTY"
  quiet
  e2e_keys M-1
  expect_file "$W/MSG1.TXT"
  quiet
  line "END OF CAPTURE A$k"
  quiet
  capture_stop

  park "$k"
  selcal "$k"
  to_mode BAUDOT
  if [ $((k % 2)) -eq 0 ]; then selcal "$k"; fi
  line "CYCLE $k DONE, NO CAPTURE"
  quiet

  elapsed=$(($(date +%s) - start))
  echo "soak: cycle $k done after $elapsed s; RSS $(rss_kb "$PID") kB"
  [ "$elapsed" -ge "$duration" ] && break
done

# ---------------------------------------------------------------- end of the traffic
elapsed=$(($(date +%s) - start))
kill -0 "$PID" 2>/dev/null || die "ttyterm is no longer running"
rss_last=$(rss_kb "$PID")
echo "$elapsed $rss_last" >> "$W/rss.log"
kill "$SAMPLER_PID" >/dev/null 2>&1 || true
wait "$SAMPLER_PID" 2>/dev/null || true
SAMPLER_PID=""
if [ "$rig_every" -gt 0 ]; then
  # The last restart is found again within the longest spacing of the tries.
  restarts=$(cat "$W/rigctld.restarts" 2>/dev/null || echo 0)
  kill "$RESTARTER_PID" >/dev/null 2>&1 || true
  wait "$RESTARTER_PID" 2>/dev/null || true
  RESTARTER_PID=""
  sleep 3
  if ! kill -0 "$(cat "$W/rigctld.pid")" 2>/dev/null; then
    e2e_rigctld_start "$E2E_RIG_PORT" >/dev/null && exec 7>&-
    echo "$E2E_RIG_PID" > "$W/rigctld.pid"
  fi
  if e2e_rows_match 24 '145000\.0' 20 >/dev/null; then
    echo "soak: rigctld restarted $restarts times; the dial read again at the end"
  else
    fail "the dial was not read again after rigctld's last restart ($restarts restarts)"
  fi
fi
read -r -a stat_fields < <(sed 's/^.*) //' "/proc/$PID/stat")
ticks=$(getconf CLK_TCK)
cpu=$(awk -v u="${stat_fields[11]}" -v s="${stat_fields[12]}" -v t="$ticks" 'BEGIN {printf "%.1f", (u + s) / t}')

e2e_keys F5
e2e_wait_for "DO YOU REALLY WANT TO QUIT" >/dev/null || die "F5 does not ask to quit"
e2e_keys y
status=$(e2e_wait_exit 30) || true
[ "$status" = 0 ] || fail "ttyterm ended with status '$status' on F5 and Y"
if [ -s "$W/stderr" ]; then fail "ttyterm wrote to its standard error: $(head -c 300 "$W/stderr")"; fi
e2e_stop

# (a) the captures, expanded by ttyproc; the printer file.
cd "$W"
checked=0
expand() {  # expand CAPTURE OUT: the text of CAPTURE as ttyproc prints it
  rm -f "$2"
  printf '%s\nn\ny\n' "$1" | "$ttyproc" --lpt1 "$2" > /dev/null 2> "$2.err" || return 1
  [ -f "$2" ] || : > "$2"
}
for entry in "${CAPTURES[@]}"; do
  IFS=: read -r name exp comp <<< "$entry"
  checked=$((checked + 1))
  if ! expand "$name" "$name.expanded"; then
    fail "ttyproc could not expand $name: $(cat "$name.expanded.err")"
  elif ! cmp -s "$name.expanded" "$exp"; then
    fail "capture $name (compression $comp) differs from the text received while it was on"
    cmp "$name.expanded" "$exp" || true
  fi
done
if [ "$SEL_PIECES" -gt 0 ]; then
  checked=$((checked + 1))
  if ! expand SEL.CAP SEL.expanded; then
    fail "ttyproc could not expand SEL.CAP"
  elif ! cmp -s SEL.expanded "$SEL_EXPECT"; then
    fail "SEL.CAP differs from the SELCAL pieces"
    cmp SEL.expanded "$SEL_EXPECT" || true
  fi
fi
cmp -s "$LPT" "$EXPECT_ALL" || { fail "the printer file differs from the text sent"; cmp "$LPT" "$EXPECT_ALL" || true; }

# (b) memory.
read -r rss_first rss_max q1_max q4_max samples < <(awk -v d="$elapsed" '
  NR == 1 { first = $2 }
  { if ($2 > max) max = $2; n++
    if ($1 <= d / 4 && $2 > q1) q1 = $2
    if ($1 >= 3 * d / 4 && $2 > q4) q4 = $2 }
  END { print first, max, q1, q4, n }' rss.log)
if [ "$q4_max" -gt $((q1_max + 512)) ]; then
  fail "memory grew: last-quarter maximum $q4_max kB against first-quarter maximum $q1_max kB"
fi

echo
echo "=== soak summary ==="
echo "duration              ${elapsed} s (asked for ${duration} s), ${k} cycles"
echo "Baudot 45.5 baud      sent ${SENT[BAUDOT]} characters, received ${RECV[BAUDOT]}"
echo "ASCII 1200 baud       sent ${SENT[ASCII]} characters, received ${RECV[ASCII]}"
echo "printer file          $(lpt_size) bytes"
echo "capture files checked ${checked} (${#CAPTURES[@]} RX FLE, SEL.CAP with ${SEL_PIECES} SELCAL pieces)"
echo "VmRSS                 first ${rss_first} kB, max ${rss_max} kB, last ${rss_last} kB (${samples} samples; quarter maxima ${q1_max} / ${q4_max} kB)"
echo "CPU used              ${cpu} s"
echo "exit status           ${status}"
if [ "$FAILS" -ne 0 ]; then
  echo "soak: $FAILS check(s) FAILED"
  exit 1
fi
echo "soak: all checks passed"
