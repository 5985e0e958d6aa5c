#!/usr/bin/env bash
# Cross-builds VorelDesk for 64-bit Windows with MinGW-w64, runs its test suite under Wine and
# leaves the installer (VorelDesk-<version>-win64.exe) and a zip of the same folder in
# build-windows/. Everything comes from Debian: the compiler, Wine and NSIS as packages; Qt
# (scripts/windows-qt.sh, built once and cached), hidapi's Windows backend and googletest from
# Debian's source packages.
#
# Usage: windows.sh [--no-tests]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VORELDESK_WINDOWS_BUILD_DIR:-$here/build-windows}"
cache="${VORELDESK_WINDOWS_CACHE:-$HOME/.cache/voreldesk-windows}"
run_tests=1
[ "${1:-}" = "--no-tests" ] && run_tests=0

packages=(
  cmake ninja-build pkg-config dpkg-dev xz-utils
  g++-mingw-w64-x86-64-posix wine wine64 nsis
  qt6-base-dev libsimpleini-dev googletest
  xvfb xauth imagemagick xdotool fonts-liberation
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

started=$SECONDS
qt_prefix="$("$here/scripts/windows-qt.sh" | tail -n 1)"
echo "Qt for Windows: $qt_prefix ($((SECONDS - started)) s)"

# hidapi's Windows backend, from the source package of the host's hidapi.
hidapi_version="$(dpkg-query -W -f='${Version}' libhidapi-dev 2>/dev/null || apt-cache policy hidapi | awk '/Candidate/ {print $2}')"
hidapi_src="$cache/hidapi-$hidapi_version"
if [ ! -f "$hidapi_src/windows/hid.c" ]; then
  download="$(mktemp -d)"
  (cd "$download" &&
    apt-get source -qq --download-only -o APT::Sandbox::User=root "hidapi=$hidapi_version" &&
    rm -rf "$hidapi_src" &&
    dpkg-source -x --skip-patches ./*.dsc "$hidapi_src" >/dev/null)
  rm -rf "$download"
fi

launcher=()
command -v ccache >/dev/null &&
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
"$qt_prefix/bin/qt-cmake" -S "$here" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DVORELDESK_HIDAPI_SOURCE_DIR="$hidapi_src" \
  -DVORELDESK_BUILD_TESTS="$([ $run_tests = 1 ] && echo ON || echo OFF)" \
  -DVORELDESK_BUILD_BENCHMARKS=OFF >/dev/null
# The test programs are listed by running them under Wine at build time: make the prefix first,
# so the first listing does not time out while Wine sets it up.
"$build_dir/wine-run.sh" wineboot --init >/dev/null 2>&1 || true
# Windows has Arial and Courier New, the windows' fonts; Wine has neither: their metric twins
# stand in, so text takes the room it takes on Windows.
for font in "Arial=Liberation Sans" "Courier New=Liberation Mono"; do
  "$build_dir/wine-run.sh" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${font%%=*}" \
    /t REG_SZ /d "${font#*=}" /f >/dev/null 2>&1
done
cmake --build "$build_dir" --parallel "$(nproc)"

if [ $run_tests = 1 ]; then
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure --timeout 300 \
    -j2
fi

(cd "$build_dir" && cpack --config CPackConfig.cmake >/dev/null)
ls -l "$build_dir"/VorelDesk-*-win64.exe "$build_dir"/VorelDesk-*-win64.zip

if [ $run_tests = 1 ]; then
  "$here/tests/windows/check-installer.sh" "$build_dir"
fi
