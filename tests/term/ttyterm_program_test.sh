#!/usr/bin/env bash
# ttyterm's command line as a user meets it, before any screen is taken: mistakes end with
# status 2 and a reason, files that are not audio are never written, the device list, and the
# manual page saying what --help says.
#
#   ttyterm_program_test.sh TTYTERM TTYTU MANPAGE
set -u
TTYTERM=$(readlink -f "$1")
TTYTU=$(readlink -f "$2")
MAN=$(readlink -f "$3")
source "$(dirname "$0")/../support/help_in_man.sh"
source "$(dirname "$0")/../support/check.sh"
work_folder ttyterm-test

printf 'TIME=UTC\r\n' > MYPARMS.RTY
cp MYPARMS.RTY parms.orig
printf 'CQ DE N0CALL\n' > cq.txt
"$TTYTU" encode --rate 8000 -o rec.wav cq.txt || exit 1
cp rec.wav rec.orig
ln rec.wav hard.wav

# Each refused command line: status 2, the reason on standard error, nothing written.
refusals=(
  "--audio-in rec.wav|--audio-in is for the afsk terminal unit"
  "--audio-out out.wav|--audio-out is for the afsk terminal unit"
  "--com1 loop --mark 1275|--mark is for the afsk terminal unit"
  "--channel left|--channel is for the afsk terminal unit"
  "--fsk-tx /dev/null|--fsk-tx is for the afsk terminal unit"
  "--com1 afsk --channel middle|--channel takes left or right"
  "--com1 afsk --rig-port /dev/ttyUSB0|--rig-port needs the radio named by --rig"
  "--com1 afsk --rig-ptt cat|--rig-ptt needs the radio named by --rig"
  "--com1 afsk --rig-conf timeout=500|--rig-conf needs the radio named by --rig"
  "--com1 afsk --rig 1 --rigctld localhost|--rig and --rigctld both name the radio"
  "--com1 afsk --rigctld localhost --rig-port /dev/ttyS0|--rig-port is for --rig"
  "--com1 afsk --rig abc|--rig takes a hamlib model number"
  "--com1 afsk --rig-ptt vox --rig 1|--rig-ptt takes cat"
  "--com1 afsk --rigctld host:99999|--rigctld port must be a number"
  "--rig 999999|hamlib knows no radio model 999999"
  "--com1 afsk --audio-in rec.wav --audio-out rec.wav|rec.wav is the audio input as well"
  "--com1 afsk --audio-in rec.wav --audio-out hard.wav|hard.wav is the audio input as well"
  "--com1 afsk --audio-in rec.wav --audio-out MYPARMS.RTY|MYPARMS.RTY exists and is not a WAV file"
  "--com1 afsk --audio-in rec.wav --audio-out no/such/folder/out.wav|no/such/folder/out.wav: cannot make the file"
  "--com1 afsk --audio-in no-such-alsa-device --audio-out out.wav|audio device no-such-alsa-device"
  "--com1 afsk --audio-in no-such-alsa-device --audio-out out.wav|--list-audio shows the devices"
  "--com1 afsk --audio-in rec.wav --fsk-tx /dev/null --ptt /dev/null:rts|--ptt names the --fsk-tx port /dev/null"
)
for row in "${refusals[@]}"; do
  args=${row%%|*}
  said=${row#*|}
  # shellcheck disable=SC2086
  "$TTYTERM" $args < /dev/null > out.txt 2> err.txt
  status=$?
  check "'$args': status 2" test "$status" -eq 2
  check "'$args': says '$said'" grep -qF -- "$said" err.txt
done
check "the parameter file is as it was" cmp -s MYPARMS.RTY parms.orig
check "the recording is as it was" cmp -s rec.wav rec.orig
check "no output file made by a refused start" test ! -e out.wav

# A terminal that cannot start (too small) has not made the output file either.
(TERM=dumb "$TTYTERM" --com1 afsk --audio-in rec.wav --audio-out late.wav < /dev/null > /dev/null 2>&1; true) 2> /dev/null
check "no output file made by a start that failed later" test ! -e late.wav

# The device list, with a capture device of a private ALSA configuration among them.
cat > asound.conf <<CONF
</usr/share/alsa/alsa.conf>
pcm.radio_codec { type null hint { show on description "Test codec" } }
CONF
ALSA_CONFIG_PATH=$work/asound.conf "$TTYTERM" --list-audio > list.txt 2> err.txt
check "--list-audio: status 0" test $? -eq 0
check "--list-audio: capture devices" grep -q '^Capture devices (--audio-in):' list.txt
check "--list-audio: playback devices" grep -q '^Playback devices (--audio-out):' list.txt
check "--list-audio: the configured device by name" grep -qx '  radio_codec' list.txt
check "--list-audio: its description" grep -q 'Test codec' list.txt

if command -v groff > /dev/null; then
  check "the manual page matches --help" help_in_man "$TTYTERM" "$MAN"
fi

checks_done
