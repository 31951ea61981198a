#!/usr/bin/env bash
# The first evening as the README prints it: after its first command alone (here: a checkout
# whose build-run/ is the build under test, and a fresh home folder), every command of the
# README and of the manual pages' EXAMPLES that needs no hardware runs as printed. Programs
# that answer at once must end with status 0; ttyterm must reach its working screen without
# an error and quit with status 0. Left out, and why: the first command and scripts/test.sh
# (what this build is), the tests, benchmarks and fuzzing (they need the test build), sound
# cards (hw:..., 'default'), serial ports (/dev/tty...), a radio, and ttyproc with no file
# named (it asks at the terminal; the printf line answers the same questions).
#   test_examples.sh TTYTERM
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "$(dirname "$E2E_BIN")/.." && pwd)

CO="$E2E_DIR/checkout"
mkdir -p "$CO" "$E2E_DIR/home"
ln -s "$ROOT/examples" "$CO/examples"
ln -s "$ROOT/scripts" "$CO/scripts"
ln -s "$BUILD" "$CO/build-run"
export HOME="$E2E_DIR/home"
export PATH="$HOME/.local/bin:$PATH"

SKIP_RE='install-deps\.sh|scripts/test\.sh|scripts/fuzz\.sh|build-fuzz|merged-|tests/fuzz|^T=|bench/|ctest|hw:[0-9]|/dev/tty|--audio-in default|^(build-run/proc/)?ttyproc *(#.*)?$|^cmake -S'
BACKGROUND_PIDS=()

# The command lines of the README's sh blocks, comments after two blanks removed.
readme_lines() {
  awk '/^```sh/ { on = 1; next } /^```/ { if (on) print ""; on = 0; next } on' "$ROOT/README.md" \
    | sed -E 's/  +# .*$//; s/^# .*$//'
}
# The command lines of a manual page's EXAMPLES (.nf/.fi or .EX/.EE blocks), groff escapes undone.
man_lines() {
  awk '/^\.SH EXAMPLES/ { ex = 1; next } /^\.SH/ { ex = 0 }
       ex && /^\.(nf|EX)/ { on = 1; next } ex && /^\.(fi|EE)/ { on = 0; next }
       ex && on && !/^\./' "$1" | sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' -e 's/\\&//g'
}

interactive() { [[ "$1" =~ (^|[/ ])ttyterm( |$)|station\.sh ]] && [[ ! "$1" =~ --help|--version|--list-audio ]]; }

# Starts LINE in tmux in folder CWD; passes the banner and waits for the working screen.
start_terminal() {
  local cwd=$1 line=$2
  rm -f "$E2E_DIR/status"
  e2e_stop
  E2E_RUN=$((E2E_RUN + 1))
  E2E_SOCK="${E2E_BASE}_$E2E_RUN"
  tmux -L "$E2E_SOCK" -f /dev/null new-session -d -s tty -x 80 -y 25 \
    "cd $(printf '%q' "$cwd") && export HOME=$(printf '%q' "$HOME") PATH=$(printf '%q' "$PATH") TERM=screen-256color && $line 2>$E2E_DIR/stderr; echo \$? > $E2E_DIR/status; sleep 30"
  tmux -L "$E2E_SOCK" set-option -t tty status off >/dev/null
  e2e_wait_for "Press any key" 20 > /dev/null && e2e_keys Space
  check "$line: working screen" e2e_wait_for "1KEYS" 20
  check "$line: no error on the screen" bash -c "! tmux -L $E2E_SOCK capture-pane -p -t tty | grep -q ERROR"
  TERMINAL_UP=1
}

stop_terminal() {
  [ "${TERMINAL_UP:-0}" = 1 ] || return 0
  e2e_quit "$1"
  TERMINAL_UP=0
  for pid in "${BACKGROUND_PIDS[@]}"; do kill "$pid" 2> /dev/null; wait "$pid" 2> /dev/null; done
  BACKGROUND_PIDS=()
}

# What the screen must show after a command that feeds the running terminal, or after one
# that starts it on a recording.
expect_after() {
  case "$1" in
    *"> /tmp/ttyB"*) check "the pseudo-terminal's text received" e2e_wait_for "HST" 15 ;;
    *"--audio-in examples/rtty-demo.wav"* | *"--audio-in ~/station/rtty-demo.wav"*)
      check "$1: the recording decoded" e2e_wait_for "CQ CQ CQ DE N0CALL" 30
      # A reply keys the transmitter: the transmit audio file is made.
      e2e_keys F2 "TU DE N0CALL" Enter
      sleep 4 ;;
  esac
}

# Runs the lines read from standard input in CWD (a "cd" line moves it), as described above.
run_lines() {
  local cwd=$1 line
  while IFS= read -r line; do
    line="${line%"${line##*[![:space:]]}"}"
    [ -z "$line" ] && { stop_terminal "block"; continue; }
    # The first command: what it installs and builds is the build under test; its last step
    # starts the terminal in the station folder it makes.
    [[ "$line" == scripts/install-deps.sh* ]] && line=${line##*&& }
    if [[ "$line" =~ $SKIP_RE ]]; then echo "skipped: $line"; continue; fi
    # The build half of the installing line: build-run/ is already built.
    line=${line#cmake --build build-run && }
    if [[ "$line" =~ ^cd\  ]]; then cwd=$(cd "$cwd" && eval "$line" && pwd); continue; fi
    if interactive "$line"; then
      stop_terminal "before: $line"
      start_terminal "$cwd" "$line"
      expect_after "$line"
    elif [[ "$line" == *"&" ]]; then
      (cd "$cwd" && eval "exec ${line%&}") > /dev/null 2>&1 < /dev/null &
      BACKGROUND_PIDS+=($!)
      sleep 1
    else
      (cd "$cwd" && eval "$line") > "$E2E_DIR/out" 2> "$E2E_DIR/err" < /dev/null
      local status=$?
      check "$line: status 0" test "$status" -eq 0 || cat "$E2E_DIR/err"
      expect_after "$line"
    fi
  done
  stop_terminal "end"
}

# The README, in the checkout; a blank line ends each block.
readme_lines > "$E2E_DIR/readme.cmds"
check "the README names the programs in build-run/ only" bash -c "! grep -E '(^| )build/(term|proc|modem)/' '$E2E_DIR/readme.cmds'"
run_lines "$CO" < "$E2E_DIR/readme.cmds"
check "the first command's station folder holds the call" grep -q "N0CALL" "$CO/station/TTYID.RTY"

# The manual pages, for an installed copy, in a fresh home folder.
rm -rf "$HOME/station"
for page in ttyterm.1 ttyproc.1 ttytu.1; do
  man_lines "$ROOT/man/$page" | awk '{ print } END { print "" }' > "$E2E_DIR/$page.cmds"
  run_lines "$HOME" < "$E2E_DIR/$page.cmds"
done
check "ttyterm(1)'s tx.wav in the folder it was started in" test -s "$HOME/tx.wav" -a ! -e "$HOME/station/tx.wav"
e2e_finish
