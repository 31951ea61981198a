#!/usr/bin/env bash
# ttyproc run as a user runs it: through pipes, with a reader that quits early, and as a
# filter with the capture file and the answers on the command line.
#
#   ttyproc_program_test.sh TTYPROC CAPTURE_GEN [MAN_PAGE [ADIF_CHECK]]
set -u
TTYPROC=$(readlink -f "$1")
GEN=$(readlink -f "$2")
MAN=${3:+$(readlink -f "$3")}
ADIF_CHECK=${4:+$(readlink -f "$4")}
source "$(dirname "$0")/../support/help_in_man.sh"
source "$(dirname "$0")/../support/check.sh"
work_folder ttyproc-test

"$GEN" big.cap 3 || exit 1
printf 'A\xff\x05-B\r\nIT\x17\r\nC' > small.cap

# The reference: everything written with nobody closing anything.
printf 'big.cap\ny\nref-packed.cap\ny\ny\n' | "$TTYPROC" --lpt1 ref.prn > ref.screen
check "reference run: status 0" test $? -eq 0
printf 'big.cap\ny\nref-plain.cap\nn\nn\n' | "$TTYPROC" > /dev/null

# A reader that has had enough: the new file and the printer are still finished.
printf 'big.cap\ny\ncut.cap\ny\ny\n' | "$TTYPROC" --lpt1 cut.prn | head -n 2 > /dev/null
status=${PIPESTATUS[1]}
check "dialogue into head: status 3 (screen cut short)" test "$status" -eq 3
check "dialogue into head: the new file is whole" cmp -s cut.cap ref-packed.cap
check "dialogue into head: the printer file is whole" cmp -s cut.prn ref.prn

# A reader that closes before even the questions were all shown.
printf 'big.cap\ny\nearly.cap\nn\nn\n' | "$TTYPROC" | head -c 10 > /dev/null
check "closed during the questions: status 3" test "${PIPESTATUS[1]}" -eq 3
check "closed during the questions: the new file is whole" cmp -s early.cap ref-plain.cap

# As a filter.
"$TTYPROC" big.cap > filter.screen
check "filter: status 0" test $? -eq 0
check "filter: the text without the questions" cmp -s filter.screen <(tail -c "$(stat -c %s filter.screen)" ref.screen)
check "filter: no new file, no printer file" test ! -e LPT1.PRN
"$TTYPROC" --new f-packed.cap --compress yes --print yes --lpt1 f.prn big.cap | head -n 1 > /dev/null
check "filter into head: status 3" test "${PIPESTATUS[0]}" -eq 3
check "filter: compressed new file as the dialogue writes it" cmp -s f-packed.cap ref-packed.cap
check "filter: printer file as the dialogue writes it" cmp -s f.prn ref.prn
"$TTYPROC" -n f-plain.cap -c no big.cap > /dev/null
check "filter: plain new file as the dialogue writes it" cmp -s f-plain.cap ref-plain.cap
"$TTYPROC" --print lpt3 --lpt3 three.prn small.cap > /dev/null
check "filter: printer chosen by name" test "$(cat three.prn)" = "$(printf 'A-----B\r\nIT\rC')"
"$TTYPROC" small.cap < /dev/null > small.screen 2> small.err
check "filter: reads nothing from standard input, writes no error" test ! -s small.err
check "filter: the text alone on standard output" test "$(cat small.screen)" = "$(printf 'A-----B\nITC')"

# The station log for a logging program: ADIF 3 that an independent reader accepts, one
# record per log line, times moved to UTC by --zone, other lines named on standard error.
printf '03-15-1984  17:30:45  N0CALL      599 NICE QSO\r\nnot a record\r\n12-31-2026  22:00:00  dl1abc      \r\n' > LOG.RTY
"$TTYPROC" --adif LOG.RTY --zone -5 > log.adi 2> adif.err
check "--adif: status 0" test $? -eq 0
check "--adif: the line that is no record is named" grep -q 'LOG.RTY line 2 ' adif.err
if [ -n "$ADIF_CHECK" ]; then
  "$ADIF_CHECK" < log.adi > adif.fields
  check "--adif: an ADIF 3 reader accepts the file" test $? -eq 0
  check "--adif: the header names the program" grep -q '^header ADIF_VER=3\.1\.[0-9]* CREATED_TIMESTAMP=[0-9]\{8\} [0-9]\{6\} PROGRAMID=ttyproc PROGRAMVERSION=' adif.fields
  check "--adif: the records in UTC" test "$(tail -n +2 adif.fields)" = "$(printf '%s\n' \
    'CALL=N0CALL COMMENT=599 NICE QSO MODE=RTTY QSO_DATE=19840315 TIME_ON=223045' \
    'CALL=DL1ABC MODE=RTTY QSO_DATE=20270101 TIME_ON=030000')"
fi
# A log line without end (8 MB of zero bytes) is named and left out; the records after it are
# converted; a file that never ends is read with memory that stays flat.
{ head -c 8000000 /dev/zero; printf '\r\n03-15-1984  17:30:45  N0CALL      599\r\n'; } > LONG.RTY
"$TTYPROC" --adif LONG.RTY > long.adi 2> long.err
check "--adif of an over-long line: status 0" test $? -eq 0
check "--adif of an over-long line: named by its number" grep -q '^ttyproc: LONG.RTY line 1 is longer than 1024 bytes; left out' long.err
check "--adif of an over-long line: the record after it" grep -q '<CALL:6>N0CALL' long.adi
"$TTYPROC" --adif /dev/zero > /dev/null 2> zero.err &
zero=$!
sleep 0.5
rss_early=$(awk '/^VmRSS/ { print $2 }' /proc/$zero/status 2> /dev/null)
sleep 2
rss_late=$(awk '/^VmRSS/ { print $2 }' /proc/$zero/status 2> /dev/null)
kill $zero 2> /dev/null
wait $zero 2> /dev/null
check "--adif /dev/zero: still running, memory flat (${rss_early:-?} kB, then ${rss_late:-?} kB)" \
  test -n "$rss_early" -a -n "$rss_late" -a "${rss_late:-0}" -le $((${rss_early:-0} + 4096))
check "--adif /dev/zero: the line named" grep -q '/dev/zero line 1 is longer' zero.err
"$TTYPROC" --adif MISSING.RTY > /dev/null 2> adif.err
check "--adif of a missing log: status 1 and the reason" test $? -eq 1 -a -s adif.err

# Mistakes on the command line: status 2 and a reason.
for args in "--new X.CAP" "--print maybe small.cap" "--compress yes small.cap" "small.cap big.cap" "--bogus" \
            "--adif LOG.RTY small.cap" "--zone 3 small.cap" "--adif LOG.RTY --zone east"; do
  # shellcheck disable=SC2086
  "$TTYPROC" $args < /dev/null > /dev/null 2> usage.err
  check "usage error for '$args': status 2" test $? -eq 2
  check "usage error for '$args': says why" grep -q '^ttyproc: \|^Usage:\|unrecognized' usage.err
done
"$TTYPROC" -h | grep -q '^Usage: ttyproc'
check "-h shows the usage" test "${PIPESTATUS[0]}" -eq 0
check "-V shows the version" test "$("$TTYPROC" -V)" = "$("$TTYPROC" --version)"

# The manual page says what --help says, word for word: every piece of the help (a paragraph,
# an option, an option's description) stands in the page as it is.
if [ -n "$MAN" ] && command -v groff > /dev/null; then
  check "the manual page matches --help" help_in_man "$TTYPROC" "$MAN"
fi

checks_done
