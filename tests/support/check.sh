# The harness of the program tests (sourced). check WHAT COMMAND...: runs COMMAND and prints
# "ok: WHAT" or "FAILED: WHAT", counting the failures; checks_done prints how many failed and
# fails when any did.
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
