# Helpers for end-to-end tests: ttyterm in a private tmux server, keys in, screen out.
# Usage: source lib.sh; e2e_init "$1" (path of ttyterm); ...

set -u

E2E_BASE="ttye2e$$"
E2E_SOCK="$E2E_BASE"
E2E_RUN=0
E2E_DIR=""
E2E_BIN=""
E2E_FAILS=0

e2e_init() {
  E2E_BIN="$(readlink -f "$1")"
  E2E_DIR="$(mktemp -d /tmp/ttye2e.XXXXXX)"
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  e2e_stop
  [ -n "${E2E_SOCAT_PID:-}" ] && kill "$E2E_SOCAT_PID" >/dev/null 2>&1 || true
  [ -n "$E2E_DIR" ] && rm -rf "$E2E_DIR"
}

# e2e_start COLS ROWS ARGS...: starts ttyterm in the work folder; its exit status lands in
# $E2E_DIR/status when it ends. E2E_ENV, when set, is put before the command (TZ=..., LANG=...).
e2e_start() {
  local cols=$1 rows=$2
  shift 2
  local args=""
  for a in "$@"; do args+=" $(printf '%q' "$a")"; done
  rm -f "$E2E_DIR/status"
  e2e_stop
  E2E_RUN=$((E2E_RUN + 1))
  E2E_SOCK="${E2E_BASE}_$E2E_RUN"
  tmux -L "$E2E_SOCK" -f /dev/null new-session -d -s tty -x "$cols" -y "$rows" \
    "cd $E2E_DIR && TERM=screen-256color ${E2E_ENV:-} $E2E_BIN$args 2>$E2E_DIR/stderr; echo \$? > $E2E_DIR/status; sleep 30"
  tmux -L "$E2E_SOCK" set-option -t tty status off >/dev/null
}

# e2e_stop: ends the tmux server of the current run, if any.
e2e_stop() { tmux -L "$E2E_SOCK" kill-server >/dev/null 2>&1 || true; }

e2e_keys() { tmux -L "$E2E_SOCK" send-keys -t tty "$@"; }

e2e_screen() { tmux -L "$E2E_SOCK" capture-pane -p -t tty; }

# e2e_poll_until SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds;
# false when SECONDS have passed first.
e2e_poll_until() {
  local end=$(( ${EPOCHREALTIME//[!0-9]/} + $1 * 1000000 ))
  shift
  until "$@"; do
    (( ${EPOCHREALTIME//[!0-9]/} >= end )) && return 1
    sleep 0.1
  done
}

# e2e_rows_have ROWS REGEX: true when a row of ROWS (a sed range such as 4,11) matches the
# extended REGEX.
e2e_rows_have() { e2e_screen | sed -n "${1}p" | grep -qE -- "$2"; }

# e2e_shown TEXT: true when TEXT is on the screen.
e2e_shown() { e2e_screen | grep -qF -- "$1"; }

# e2e_wait_for TEXT [SECONDS]: waits until TEXT is on the screen.
e2e_wait_for() {
  local text=$1 limit=${2:-15}
  e2e_poll_until "$limit" e2e_shown "$text" && return 0
  echo "--- screen while waiting for: $text"
  e2e_screen
  return 1
}

# e2e_wait_exit [SECONDS]: waits for ttyterm to end; prints its exit status.
e2e_wait_exit() {
  local limit=${1:-15}
  if e2e_poll_until "$limit" test -s "$E2E_DIR/status"; then cat "$E2E_DIR/status"; return 0; fi
  echo "timeout"
  return 1
}

# e2e_rx_has_line TEXT: true when a row of the receive window (rows 1-11) is exactly TEXT.
e2e_rx_has_line() { e2e_screen | sed -n 1,11p | grep -qxF -- "$1"; }

# e2e_rx_line TEXT [SECONDS]: waits until a row of the receive window (rows 1-11 with the
# default RXLN) is exactly TEXT.
e2e_rx_line() {
  local text=$1 limit=${2:-10}
  e2e_poll_until "$limit" e2e_rx_has_line "$text" && return 0
  echo "--- receive window while waiting for the line: $text"
  e2e_screen | sed -n 1,11p
  return 1
}

# e2e_row N: text of screen row N (1-based).
# e2e_ask_ascii_capture NAME: from the start-up screen past the banner, into ASCII, then F3
# with NAME given; the compression question is left open for the caller.
e2e_ask_ascii_capture() {
  e2e_wait_for "Press any key" >/dev/null
  e2e_keys Space
  e2e_wait_for "3RX FLE" 20 >/dev/null
  e2e_keys F8
  e2e_wait_for "8ASCII" >/dev/null
  e2e_keys F3
  e2e_wait_for "ENTER FILENAME FOR RECEIVING ?" >/dev/null
  e2e_keys "$1" Enter
  e2e_wait_for "DO YOU WANT COMPRESSION (Y/N) ?" >/dev/null
}

e2e_row() { e2e_screen | sed -n "${1}p"; }

# e2e_rows_match ROWS REGEX [SECONDS]: waits until a row of ROWS (a sed range such as 4,11)
# matches the extended REGEX; shows those rows when it gives up.
e2e_rows_match() {
  local rows=$1 re=$2 limit=${3:-10}
  e2e_poll_until "$limit" e2e_rows_have "$rows" "$re" && return 0
  echo "--- rows $rows while waiting for /$re/:"
  e2e_screen | sed -n "${rows}p"
  return 1
}

# e2e_rig_station: for the radio tests: fails the test when rigctld is missing, sets TTYTU,
# and makes a station on UTC with a short recording to receive ($E2E_DIR/in.wav, RYRY).
e2e_rig_station() {
  command -v rigctld > /dev/null || { echo "rigctld not installed (scripts/install-deps.sh --dev)"; exit 1; }
  TTYTU="$(dirname "$E2E_BIN")/../modem/ttytu"
  printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
  printf 'RYRY\n' > "$E2E_DIR/in.txt"
  "$TTYTU" encode -o "$E2E_DIR/in.wav" "$E2E_DIR/in.txt"
}

# e2e_start_afsk TEXT SNR SEED: ttyterm on the software terminal unit (TIME=UTC), hearing TEXT
# as ttytu encodes it at SNR dB with noise seed SEED (in.wav) and sending into out.wav, past
# the banner to the working screen. Sets TTYTU, the ttytu built next to ttyterm.
e2e_start_afsk() {
  TTYTU="$(dirname "$E2E_BIN")/../modem/ttytu"
  [ -x "$TTYTU" ] || { echo "ttytu not found next to ttyterm ($TTYTU)"; exit 1; }
  printf 'TIME=UTC\r\n' > "$E2E_DIR/PARMS.RTY"
  printf '%s' "$1" > "$E2E_DIR/heard.txt"
  "$TTYTU" encode --snr "$2" --seed "$3" -o "$E2E_DIR/in.wav" "$E2E_DIR/heard.txt"
  e2e_start 80 25 --com1 afsk --audio-in "$E2E_DIR/in.wav" --audio-out "$E2E_DIR/out.wav"
  e2e_wait_for "Press any key" >/dev/null
  e2e_keys Space
  check "key line" e2e_wait_for "1KEYS   2RECV N" 20
}

# e2e_start_working ARGS...: e2e_start, then past the banner to the working screen.
e2e_start_working() {
  e2e_start "$@"
  e2e_wait_for "Press any key" >/dev/null
  e2e_keys Space
  e2e_wait_for "1KEYS" 20 >/dev/null
}

# e2e_quit LABEL: F5 and Y; checks the program ends with status 0.
e2e_quit() {
  e2e_keys F5
  e2e_wait_for "QUIT" >/dev/null
  e2e_keys y
  check "$1: exit status 0" test "$(e2e_wait_exit)" = "0"
}

check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok - $what"
  else
    echo "FAILED - $what"
    E2E_FAILS=$((E2E_FAILS + 1))
  fi
}

# e2e_pty_pair_made: true when both ends of the pseudo-terminal pair exist.
e2e_pty_pair_made() { [ -e "$E2E_DIR/ttyA" ] && [ -e "$E2E_DIR/ttyB" ]; }

# e2e_pty_pair: a socat pseudo-terminal pair; sets E2E_PTY_TERM (for ttyterm) and
# E2E_PTY_PEER (the other end, where the test plays the terminal unit).
e2e_pty_pair() {
  socat -d -d pty,raw,echo=0,link="$E2E_DIR/ttyA" pty,raw,echo=0,link="$E2E_DIR/ttyB" 2>"$E2E_DIR/socat.log" &
  E2E_SOCAT_PID=$!
  e2e_poll_until 5 e2e_pty_pair_made || true
  E2E_PTY_TERM="$E2E_DIR/ttyA"
  E2E_PTY_PEER="$E2E_DIR/ttyB"
}

e2e_finish() {
  if [ "$E2E_FAILS" -ne 0 ]; then
    echo "$E2E_FAILS check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}

# e2e_rigctld_start [PORT]: hamlib's dummy radio (keyed by CAT) behind a rigctld on 127.0.0.1,
# on PORT or a free port; sets E2E_RIG_PORT and E2E_RIG_PID. rigctld closes its radio (and
# forgets its PTT) when its last client leaves; a connection held on descriptor 7 until
# e2e_rigctld_stop keeps it open, so that only ttyterm releases what it keyed.
e2e_rigctld_start() {
  local want=${1:-} attempt i
  E2E_RIG_PID=""
  for attempt in 1 2 3 4 5; do
    E2E_RIG_PORT=${want:-$((20000 + RANDOM % 30000))}
    # A session of its own: stopped (SIGSTOP) in the script's process group, which may have no
    # parent in the session (under ctest), it would get SIGHUP and SIGCONT from the kernel when
    # another process of the group ends.
    setsid rigctld -m 1 -P RIG -T 127.0.0.1 -t "$E2E_RIG_PORT" >/dev/null 2>&1 &
    E2E_RIG_PID=$!
    for ((i = 0; i < 50; i++)); do
      if timeout 2 rigctl -m 2 -r "127.0.0.1:$E2E_RIG_PORT" f >/dev/null 2>&1; then
        exec 7<>"/dev/tcp/127.0.0.1/$E2E_RIG_PORT"
        return 0
      fi
      kill -0 "$E2E_RIG_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$E2E_RIG_PID" 2>/dev/null
    E2E_RIG_PID=""
  done
  echo "rigctld would not start"
  return 1
}

# e2e_rigctld_stop: ends the rigctld of e2e_rigctld_start (a stopped one as well).
e2e_rigctld_stop() {
  exec 7>&- 2>/dev/null || true
  [ -n "${E2E_RIG_PID:-}" ] || return 0
  kill -CONT "$E2E_RIG_PID" 2>/dev/null
  kill "$E2E_RIG_PID" 2>/dev/null
  wait "$E2E_RIG_PID" 2>/dev/null
  E2E_RIG_PID=""
}

# e2e_rig COMMAND...: a command to the radio through rigctld, as another program would.
e2e_rig() { timeout 5 rigctl -m 2 -r "127.0.0.1:$E2E_RIG_PORT" "$@" 2>/dev/null; }

# e2e_ptt_is VALUE [SECONDS]: waits until the radio's PTT reads VALUE (0 or 1).
e2e_ptt_reads() { [ "$(e2e_rig t | tail -n1)" = "$1" ]; }
e2e_ptt_is() {
  e2e_poll_until "${2:-10}" e2e_ptt_reads "$1" && return 0
  echo "--- PTT reads '$(e2e_rig t | tail -n1)', not '$1'"
  return 1
}

# e2e_pid: the process id of the ttyterm of the current run.
e2e_pid() {
  local shell
  shell=$(tmux -L "$E2E_SOCK" list-panes -t tty -F '#{pane_pid}' 2>/dev/null | head -n1)
  [ -n "$shell" ] && ps -o pid= --ppid "$shell" | head -n1 | tr -d ' '
}

# e2e_exit_within SECONDS: waits for ttyterm to end; prints its exit status, or "timeout" when
# it was still running SECONDS after the call.
e2e_exit_within() {
  e2e_poll_until "$1" test -s "$E2E_DIR/status" || { echo "timeout"; return 1; }
  cat "$E2E_DIR/status"
}
