#!/usr/bin/env bash
# A program's help as a user reads it: -h and -V as --help and --version, and the manual page
# saying what --help says, word for word (every paragraph, option and description of the help
# stands in the rendered page as it is).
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

if command -v groff > /dev/null; then
  check "the manual page matches --help" help_in_man "$PROGRAM" "$MAN"
fi

checks_done
