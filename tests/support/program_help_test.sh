#!/usr/bin/env bash
# A program's help as a user reads it: -h and -V as --help and --version, lines that fit 80
# columns, a wrong option answered in one line, and the manual page saying what --help says,
# word for word (every paragraph, option and description of the help stands in the rendered
# page as it is).
#
#   program_help_test.sh PROGRAM MANPAGE
set -u
PROGRAM=$(readlink -f "$1")
NAME=$(basename "$PROGRAM")
MAN=$(readlink -f "$2")
source "$(dirname "$0")/help_in_man.sh"
source "$(dirname "$0")/check.sh"
work_folder program-help

"$PROGRAM" -h > h.out < /dev/null
check "-h: status 0" test $? -eq 0
check "-h is --help" test "$(cat h.out)" = "$("$PROGRAM" --help < /dev/null)"
check "the help starts with the usage" grep -q "^Usage: $NAME " h.out
check "-V is --version" test "$("$PROGRAM" -V < /dev/null)" = "$("$PROGRAM" --version < /dev/null)"
check "the version names the program" grep -q "^$NAME [0-9]" <("$PROGRAM" -V < /dev/null)

check "every line of the help fits 80 columns" test -z "$(awk 'length($0) > 79' h.out)"

# A wrong option is one line naming it with a pointer to --help, not the whole help.
case "$NAME" in
  ttyterm) needs_value=--com1 ;;
  ttyproc) needs_value=--new ;;
  *) needs_value=--mark ;;
esac
for args in "--no-such-option" "-Z" "$needs_value"; do
  "$PROGRAM" $args > wrong.out 2> wrong.err < /dev/null
  check "'$args': status 2" test $? -eq 2
  check "'$args': one line on standard error" test "$(wc -l < wrong.err)" -eq 1
  check "'$args': names the option" grep -qF -- "${args}" wrong.err
  check "'$args': points to --help" grep -qF -- "'$NAME --help'" wrong.err
  check "'$args': nothing on standard output" test ! -s wrong.out
done

if command -v groff > /dev/null; then
  check "the manual page matches --help" help_in_man "$PROGRAM" "$MAN"
fi

checks_done
