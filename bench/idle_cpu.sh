#!/usr/bin/env bash
# Measures ttyterm idling (on its loop-back line unless ttyterm options follow): CPU use over
# 10 seconds (percent of one core) and peak resident memory.
# Usage: bench/idle_cpu.sh [path/to/ttyterm] [seconds] [ttyterm options...]
#   e.g. bench/idle_cpu.sh build/term/ttyterm 10 --com1 afsk --audio-in null --audio-out null
set -euo pipefail
bin="$(readlink -f "${1:-build/term/ttyterm}")"
seconds="${2:-10}"
shift $(($# > 2 ? 2 : $#))
args=""
for a in "$@"; do args+=" $(printf '%q' "$a")"; done
dir="$(mktemp -d /tmp/ttyidle.XXXXXX)"
sock="ttyidle$$"
trap 'tmux -L "$sock" kill-server >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT

printf 'TIME=UTC\r\n' > "$dir/PARMS.RTY"
tmux -L "$sock" -f /dev/null new-session -d -s idle -x 80 -y 25 "cd $dir && exec $bin$args"
tmux -L "$sock" send-keys -t idle Space
for _ in $(seq 1 100); do
  tmux -L "$sock" capture-pane -p -t idle | grep -q "1KEYS" && break
  sleep 0.1
done
pid="$(pgrep -f "^$bin" | head -n1)"
[ -n "$pid" ] || { echo "ttyterm did not start"; exit 1; }

# Time on the CPU in nanoseconds, from the scheduler (tick-based utime/stime over-charge a
# process that wakes in step with the timer tick).
oncpu() { awk '{print $1}' "/proc/$pid/schedstat"; }
t0="$(oncpu)"
sleep "$seconds"
t1="$(oncpu)"
cpu="$(awk -v a="$t0" -v b="$t1" -v s="$seconds" 'BEGIN {printf "%.2f", (b - a) / 1e9 / s * 100}')"
rss="$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")"
echo "idle CPU over ${seconds}s: ${cpu}% of one core (target < 2%)"
echo "peak resident memory: $((rss / 1024)) MB (${rss} kB; target < 16 MB)"
