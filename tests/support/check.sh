# The harness of the program tests (sourced). work_folder NAME: a new folder /tmp/NAME.XXXXXX
# (in $work), removed on exit, becomes the current one. check WHAT COMMAND...: runs COMMAND and
# prints "ok: WHAT" or "FAILED: WHAT", counting the failures; checks_done prints how many
# failed and fails when any did.
work_folder() {
  work=$(mktemp -d "/tmp/$1.XXXXXX") || exit 1
  trap 'rm -rf "$work"' EXIT
  cd "$work" || exit 1
}
fails=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fails=$((fails + 1)); fi
}
checks_done() {
  echo "$fails failed"
  test "$fails" -eq 0
}
