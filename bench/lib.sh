# Shared by the ttytu benchmark scripts (sourced, not run).
#
# bench_ttytu NAME [BUILD_DIR] [ARGS...]: sets ttytu to the ttytu program of BUILD_DIR (default
# build; an argument starting with - is not a build folder) and bench_args to the arguments
# after it. Exits with a message naming the script NAME when there is no such program.
bench_ttytu() {
  local name=$1 build=build
  shift
  if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    build=$1
    shift
  fi
  ttytu=$build/modem/ttytu
  [ -x "$ttytu" ] || ttytu=$build/ttytu
  if [ ! -x "$ttytu" ]; then
    echo "$name: no ttytu in $build (build the ttytu target first)" >&2
    exit 1
  fi
  bench_args=("$@")
}
