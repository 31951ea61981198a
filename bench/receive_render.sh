#!/usr/bin/env bash
# Runs receive_render inside a private 80x25 tmux server: the flood paced at a 115200-baud
# line (11520 chars/s), then paced ten times faster, then unpaced, and prints the results.
# Usage: bench/receive_render.sh [path/to/receive_render] [characters] [baudot|ascii]
set -euo pipefail
bin="$(readlink -f "${1:-build/bench/receive_render}")"
chars="${2:-200000}"
mode="${3:-baudot}"
[ -x "$bin" ] || { echo "no receive_render at $bin (build the receive_render target)"; exit 1; }
dir="$(mktemp -d /tmp/ttyrender.XXXXXX)"
sock="ttyrender$$"
trap 'tmux -L "$sock" kill-server >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT

# One run: rate in chars/s (0 = unpaced); prints the program's report lines.
run() {
  local rate="$1" name="$2"
  local report="$dir/$name.txt" status="$dir/$name.status"
  tmux -L "$sock" -f /dev/null new-session -d -s "$name" -x 80 -y 25 \
    "TERM=tmux-256color $bin --rate $rate --chars $chars --mode $mode --report $report 2>$dir/$name.err; echo \$? > $status"
  for _ in $(seq 1 1800); do
    [ -s "$status" ] && break
    sleep 0.1
  done
  echo "== $name"
  if [ ! -s "$status" ]; then
    echo "did not finish within 180 s"
  elif [ "$(cat "$status")" != 0 ] || [ ! -s "$report" ]; then
    echo "failed (status $(cat "$status")): $(cat "$dir/$name.err" 2>/dev/null)"
  else
    cat "$report"
  fi
}

run 11520 paced-11520
run 115200 paced-115200
run 0 unpaced
