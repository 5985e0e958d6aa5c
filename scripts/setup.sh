#!/usr/bin/env bash
# Installs the Debian packages VorelDesk needs, then configures and builds it. Safe to run
# again: packages already present are not installed twice.
#
# Usage: setup.sh [run|all]
#   run  what building and running the program needs; builds only the `voreldesk` target
#   all  (default) also the tests, benchmarks, the kernel-HID VM test and the screenshot tools;
#        builds everything
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VORELDESK_BUILD_DIR:-$here/build}"
mode="${1:-all}"

# Building and running the program.
run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libhidapi-dev libsimpleini-dev libudev-dev
  fonts-liberation
)
# The test suite, the benchmarks, the VM test, window screenshots, and the checks of the desktop
# entry, the AppStream description and the manual pages.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick qemu-system-x86 busybox-static desktop-file-utils appstream
  man-db groff-base
  binutils gputils
)

case "$mode" in
run) packages=("${run_packages[@]}") ;;
all) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
*) echo "usage: $0 [run|all]" >&2; exit 64 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

configure=(cmake -S "$here" -B "$build_dir" -G Ninja
  -DCMAKE_BUILD_TYPE="${VORELDESK_BUILD_TYPE:-RelWithDebInfo}")
if [ "$mode" = all ]; then
  "${configure[@]}" -DVORELDESK_BUILD_TESTS=ON -DVORELDESK_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build_dir" --parallel "$(nproc)"
else
  # A first configuration leaves out the tests, whose packages are not installed; a build
  # folder that test.sh has set up keeps them.
  if [ -f "$build_dir/CMakeCache.txt" ]; then
    "${configure[@]}" >/dev/null
  else
    "${configure[@]}" -DVORELDESK_BUILD_TESTS=OFF -DVORELDESK_BUILD_BENCHMARKS=OFF >/dev/null
  fi
  cmake --build "$build_dir" --parallel "$(nproc)" --target voreldesk
fi
