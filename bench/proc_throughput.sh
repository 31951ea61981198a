#!/usr/bin/env bash
# ttyproc expanding a large capture file and saving it again compressed, with the screen text
# sent to /dev/null, against `cat` of the same file to a file on the same disk, in the same
# run. Reports the median times of alternating rounds, their ratio and ttyproc's peak resident
# memory; exits 1 when the ratio is above 3 or the peak above 8 MB.
#
#   bench/proc_throughput.sh [BUILD_DIR] [MEGABYTES] [ROUNDS]
#
# The work folder is made inside the build folder; set TMPDIR to put it elsewhere.
set -euo pipefail

build=${1:-build}
megabytes=${2:-100}
rounds=${3:-9}
ttyproc=$(readlink -f "$build/proc/ttyproc")
gen=$(readlink -f "$build/bench/capture_gen")
for b in "$ttyproc" "$gen"; do
  [ -x "$b" ] || { echo "missing $b: build first (cmake --build $build)"; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package 'time')"; exit 2; }

work=$(mktemp -d "${TMPDIR:-$(readlink -f "$build")}/proc-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$gen" capture.cap "$megabytes"
size=$(stat -c %s capture.cap)
printf 'capture.cap\ny\nsaved.cap\ny\nn\n' > answers

now_ns() { date +%s%N; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

cat_ms=()
proc_ms=()
peak_kb=0
for ((r = 0; r < rounds; r++)); do
  rm -f copy.cap saved.cap
  sync
  t0=$(now_ns)
  /usr/bin/time -f %M -o rss.cat cat capture.cap > copy.cap  # wrapped as ttyproc is, for the same overhead
  t1=$(now_ns)
  /usr/bin/time -f %M -o rss "$ttyproc" < answers > /dev/null
  t2=$(now_ns)
  cat_ms+=($(( (t1 - t0) / 1000000 )))
  proc_ms+=($(( (t2 - t1) / 1000000 )))
  kb=$(tail -1 rss)
  [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
done

# The saved file reads back as the input does: expanding both to plain text gives the same.
printf 'capture.cap\ny\nplain1.txt\nn\nn\n' | "$ttyproc" > /dev/null
printf 'saved.cap\ny\nplain2.txt\nn\nn\n' | "$ttyproc" > /dev/null
cmp -s plain1.txt plain2.txt || { echo "the saved file does not read back as the input"; exit 1; }

cat_med=$(printf '%s\n' "${cat_ms[@]}" | median)
proc_med=$(printf '%s\n' "${proc_ms[@]}" | median)
ratio=$(awk -v p="$proc_med" -v c="$cat_med" 'BEGIN { printf "%.2f", (c > 0 ? p / c : 0) }')
echo "capture file: $size bytes; saved: $(stat -c %s saved.cap) bytes; $rounds rounds"
echo "cat:     ${cat_ms[*]} ms (median $cat_med)"
echo "ttyproc: ${proc_ms[*]} ms (median $proc_med)"
echo "ratio ttyproc/cat: $ratio (target at most 3)"
echo "ttyproc peak resident: $peak_kb KB (target under 8192)"
awk -v r="$ratio" -v k="$peak_kb" 'BEGIN { exit !(r <= 3 && k < 8192) }'
