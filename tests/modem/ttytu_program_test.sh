#!/usr/bin/env bash
# ttytu as a user runs it: audio out through a 16-bit stereo ALSA device made of ALSA's plugins
# over a raw file (no sound card needed), sample rates it refuses at once, files it will not
# write over, the device list, and the manual page saying what --help says. (Capture through
# such a device is tested in the host tests: ALSA's null device, which never runs dry, makes the
# file plugin skip ahead on reads shorter than its buffer.)
#
#   ttytu_program_test.sh TTYTU TTYTERM MANPAGE
set -u
TTYTU=$(readlink -f "$1")
TTYTERM=$(readlink -f "$2")
MAN=$(readlink -f "$3")
source "$(dirname "$0")/../support/help_in_man.sh"
source "$(dirname "$0")/../support/check.sh"
work_folder ttytu-test

# A codec as USB sound cards are: 16-bit integer samples only, two channels.
device() { # NAME DIRECTION FILE
  echo "pcm.$1 { type linear slave { format S16_LE pcm { type file $2 \"$3\" format raw slave.pcm { type multi
    slaves.a.pcm null slaves.a.channels 2 bindings.0.slave a bindings.0.channel 0 bindings.1.slave a
    bindings.1.channel 1 } } } hint { show on description \"$1 test codec\" } }"
}
# A device that offers only 8-bit mu-law, a format not taken as it comes: opened through ALSA's
# plug layer. Mono 16-bit raw files underneath.
mulaw() { # NAME DIRECTION FILE
  echo "pcm.$1 { type mulaw slave { format S16_LE pcm { type file $2 \"$3\" format raw slave.pcm null } } }"
}
{
  echo "</usr/share/alsa/alsa.conf>"
  device codec_out file "$work/codec.raw"
  device codec_in 'file "/dev/null" infile' "$work/codec.raw"
  mulaw mulaw_out file "$work/mulaw.raw"
  mulaw mulaw_in 'file "/dev/null" infile' "$work/mulaw-in.raw"
} > asound.conf
export ALSA_CONFIG_PATH=$work/asound.conf

printf 'CQ CQ DE N0CALL\n' > cq.txt
"$TTYTU" encode --channel right -o codec_out cq.txt
check "encode to the codec: status 0" test $? -eq 0
bytes=$(stat -c %s codec.raw)
check "encode to the codec: 16-bit stereo written" test "$bytes" -gt 100000
# What the codec played, as a WAV file: 16-bit stereo at 48 kHz.
le32() { printf '%08x' "$1" | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/'; }
{
  printf "RIFF$(le32 $((bytes + 36)))WAVEfmt \\x10\\x00\\x00\\x00\\x01\\x00\\x02\\x00"
  printf "$(le32 48000)$(le32 192000)\\x04\\x00\\x10\\x00data$(le32 "$bytes")"
  cat codec.raw
} > played.wav
"$TTYTU" decode --channel right played.wav > right.txt
check "the codec's right channel carries the text" grep -q 'CQ CQ DE N0CALL' right.txt
"$TTYTU" decode --channel left played.wav > left.txt
check "the left channel carries nothing" test ! -s left.txt
# Through the plug layer both ways: what the mu-law device played decodes, and what it captures
# reaches the decoder. (Its capture is read back faithfully for about a second, so the text
# goes at 300 baud.)
wav16() { # RATE CHANNELS < RAW > WAV
  local raw bytes
  raw=$(mktemp "$work/raw.XXXXXX")
  cat > "$raw"
  bytes=$(stat -c %s "$raw")
  printf "RIFF$(le32 $((bytes + 36)))WAVEfmt \\x10\\x00\\x00\\x00\\x01\\x00\\x0$2\\x00"
  printf "$(le32 "$1")$(le32 $(($1 * 2 * $2)))\\x0$((2 * $2))\\x00\\x10\\x00data$(le32 "$bytes")"
  cat "$raw"
}
"$TTYTU" encode -o mulaw_out cq.txt
check "encode to a mu-law-only device: status 0" test $? -eq 0
wav16 48000 1 < mulaw.raw > mulaw.wav
"$TTYTU" decode mulaw.wav > mulaw.txt
check "what the mu-law device played carries the text" grep -q 'CQ CQ DE N0CALL' mulaw.txt
fast="-b 300 --bits 8 --shift 850"
printf 'CQ CQ DE N0CALL\n' > cq8.txt
"$TTYTU" encode $fast --lead 0.2 --rate 48000 -o fast.wav cq8.txt
tail -c +45 fast.wav > mulaw-in.raw
timeout 3 "$TTYTU" decode $fast mulaw_in 2> err.txt | head -c 15 > captured.txt
check "what the mu-law device captures reaches the decoder" test "$(cat captured.txt)" = 'CQ CQ DE N0CALL'
"$TTYTU" decode --channel middle codec_in > /dev/null 2> err.txt
check "--channel middle: status 2" test $? -eq 2
"$TTYTU" decode no-such-device > /dev/null 2> err.txt
check "a missing device: status 1" test $? -eq 1
check "a missing device is named, with the way to list them" grep -q 'no-such-device.*--list-audio' err.txt

"$TTYTU" --list-audio > list.txt
check "--list-audio: status 0" test $? -eq 0
check "--list-audio: the codec among the capture devices" \
  bash -c "sed -n '/^Capture/,/^Playback/p' list.txt | grep -qx '  codec_in'"

# A WAV header that says an absurd rate (or one too low for the tones) is refused at once, in
# ttytu and in ttyterm at start-up.
"$TTYTU" encode --rate 8000 -o ok.wav cq.txt
set_rate() { # FILE RATE: the header's sample rate and byte rate, as a damaged file might say
  local le
  le=$(printf '%08x' "$2" | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/')
  cp ok.wav "$1"
  printf "$le" | dd of="$1" bs=1 seek=24 conv=notrunc status=none
}
for rate in 2147483647 100000000 400000 3000 4000; do
  set_rate "r$rate.wav" "$rate"
  timeout 10 "$TTYTU" decode "r$rate.wav" > /dev/null 2> err.txt
  status=$?
  check "decode at $rate Hz: refused at once with status 1" test "$status" -eq 1
  check "decode at $rate Hz: says the rate" grep -q "sample rate $rate Hz" err.txt
  timeout 10 "$TTYTERM" --com1 afsk --audio-in "r$rate.wav" --audio-out tx.wav < /dev/null > /dev/null 2> err.txt
  status=$?
  check "ttyterm at $rate Hz: refused at once with status 2" test "$status" -eq 2
  check "ttyterm at $rate Hz: says the rate" grep -q "sample rate $rate Hz" err.txt
done
check "a low rate says what it is too low for" grep -q 'too low for tones' err.txt

# A text that is a folder, or cannot be read, is refused by its name with status 1.
mkdir -p afolder
"$TTYTU" encode -o folder.wav afolder 2> err.txt
check "encode of a folder: status 1" test $? -eq 1
check "encode of a folder: named plainly" grep -q '^ttytu: afolder: a folder, not a text file$' err.txt
if [ "$(id -u)" != 0 ]; then
  printf 'RY\n' > locked.txt && chmod 000 locked.txt
  "$TTYTU" encode -o locked.wav locked.txt 2> err.txt
  check "encode of an unreadable text: status 1 and its name" test $? -eq 1 -a -n "$(grep 'locked.txt' err.txt)"
fi

# encode never writes over its own text, nor over a file that is not a recording.
cp cq.txt cq.orig
"$TTYTU" encode -o cq.txt cq.txt 2> err.txt
check "encode over its input: status 2" test $? -eq 2
check "encode over its input: says so" grep -q 'audio input as well' err.txt
printf 'notes\n' > notes.txt
"$TTYTU" encode -o notes.txt cq.txt 2> err.txt
check "encode over a text file: status 2" test $? -eq 2
check "the text files are as they were" bash -c "cmp -s cq.txt cq.orig && test \"\$(cat notes.txt)\" = notes"

# encode streams: a long text is made a block at a time, in little memory, and standard output
# hears it at once; the opening is bounded.
for i in $(seq 1 400); do echo "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG"; done > long.txt
if ldd "$TTYTU" 2> /dev/null | grep -q 'libasan\|libtsan' || grep -qa '__asan_init' "$TTYTU"; then
  echo "skipped under a sanitizer: the memory bound"
else
  (ulimit -v 200000 && "$TTYTU" encode -o long.wav long.txt) 2> err.txt
  check "17 kB of text encoded within 200 MB of address space" test $? -eq 0
  check "and decoded back" bash -c "'$TTYTU' decode long.wav | grep -c 'THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG' | grep -qx 400"
fi
got=$(timeout 3 "$TTYTU" encode --lead 60 long.txt -o - 2> /dev/null | head -c 200000 | wc -c)
check "standard output hears the audio as it is made" test "$got" -eq 200000
for lead in -5 -0.1 60.5 100000 nan; do
  "$TTYTU" encode --lead "$lead" -o lead.wav cq.txt 2> err.txt
  check "--lead $lead: status 2" test $? -eq 2
  check "--lead $lead: says the range" grep -q 'lead must be from 0 to 60 seconds\|bad number' err.txt
done
"$TTYTU" encode --lead 0 -o lead.wav cq.txt
check "--lead 0: taken" test $? -eq 0

# Searching from the programmed tones: a station mistuned so that one of its tones sits on the
# other's place, or half a shift off, is found and copied whole, from its first line and with
# nothing before it.
for line in 1 2 3 4 5 6 7 8; do echo "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG $line"; done > fox.txt
for off in 170 -170 150 -100; do
  "$TTYTU" encode --rate 8000 --mistune "$off" --snr 10 -o "fox$off.wav" fox.txt
  "$TTYTU" decode --search "fox$off.wav" > "fox$off.out" 2>/dev/null
  check "--search copies a station ${off} Hz off" \
    bash -c "tr -d '\\r' < fox$off.out | grep -c '^THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG [1-8]\$' | grep -qx 8"
  check "--search prints nothing before the first line ${off} Hz off" \
    bash -c "tr -d '\\r' < fox$off.out | head -n 1 | grep -qx 'THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1'"
done
# A data signal at 300 baud (8-bit ASCII) on the tones prints nothing, searching or not.
for copy in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do cat fox.txt; done > data.txt
"$TTYTU" encode --rate 8000 --baud 300 --bits 8 --snr 10 -o data300.wav data.txt
for search in "" --search; do
  "$TTYTU" decode $search data300.wav > data300.out 2>/dev/null
  check "a 300-baud signal prints nothing ${search:-(plain)}" test ! -s data300.out
done

if command -v groff > /dev/null; then
  check "the manual page matches --help" help_in_man "$TTYTU" "$MAN"
fi

checks_done
