#!/usr/bin/env bash
# Installs the Debian packages ttyterm needs, when they are missing.
#   scripts/install-deps.sh         what building and running the programs needs
#   scripts/install-deps.sh --dev   that, and what the tests and benchmarks need
# Fuzzing tools come with scripts/fuzz.sh, which installs them for itself.
set -euo pipefail

# Building and running: compiler and build tools, the screen, audio files and devices, radios.
packages=(cmake ninja-build g++ pkg-config libncurses-dev libsndfile1-dev libasound2-dev
          libhamlib-dev)
# Tests and benchmarks: GoogleTest, Google Benchmark, the end-to-end tools (tmux, socat), the
# modem benchmark's peer (minimodem), hamlib's rigctld for the radio tests and clang-format,
# which checks the sources' layout, and ccache, which makes a rebuild in a fresh clone quick.
dev_packages=(libgtest-dev libgmock-dev googletest libbenchmark-dev tmux socat python3
              minimodem libhamlib-utils clang-format ccache)

case "${1:-}" in
  "") ;;
  --dev) packages+=("${dev_packages[@]}") ;;
  -h|--help) sed -n '2,5s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "install-deps.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
