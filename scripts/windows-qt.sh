#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (MinGW-w64) from Debian's own source packages of the host's Qt,
# once, into a cache folder outside the work tree; later runs on the same machine reuse it.
# Prints the folder Qt was installed into on its last line.
#
# The cache: ${VORELDESK_WINDOWS_CACHE:-~/.cache/voreldesk-windows}/qt-<version>-<config>/
# A folder whose build did not finish is built again (the marker file is written last).
set -euo pipefail
shopt -s inherit_errexit

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${VORELDESK_WINDOWS_CACHE:-$HOME/.cache/voreldesk-windows}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

# Only what the program, the command line and the suite use is built: no SQL, network, D-Bus,
# OpenGL, printing, concurrent, Vulkan or XML module. Debian's source has no wintab headers,
# hence no tablet events; with OpenGL off, dynamic GL must go too. Direct2D stays: Qt 6.4 builds
# its DirectWrite font database only with it, while the Windows platform plugin always uses it.
# FreeType stays too (the offscreen platform the suite runs on is built only with it), and so
# does HarfBuzz, so text is shaped as on Linux.
qt_features=(
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_vulkan=OFF -DFEATURE_xml=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_direct2d=ON
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_sessionmanager=OFF
  # Widgets and text formats no window uses; the separate Direct2D platform plugin.
  -DFEATURE_graphicsview=OFF -DFEATURE_mdiarea=OFF -DFEATURE_calendarwidget=OFF
  -DFEATURE_datetimeedit=OFF -DFEATURE_wizard=OFF -DFEATURE_undoview=OFF -DFEATURE_undogroup=OFF
  -DFEATURE_undostack=OFF -DFEATURE_undocommand=OFF -DFEATURE_fontdialog=OFF
  -DFEATURE_colordialog=OFF -DFEATURE_dockwidget=OFF -DFEATURE_toolbox=OFF
  -DFEATURE_splashscreen=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_dial=OFF
  -DFEATURE_keysequenceedit=OFF -DFEATURE_columnview=OFF -DFEATURE_pdf=OFF
  -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_textodfwriter=OFF
  -DFEATURE_direct2d1_1=OFF
)
# The configuration is part of the cache key, so a changed list builds a fresh Qt.
config_key="$(printf '%s\n' "${qt_features[@]}" | sha1sum | cut -c1-8)"

host_version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"   # e.g. 6.4.2+dfsg-10
upstream="${host_version%%+*}"
prefix="$cache/qt-$upstream-$config_key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# Debian's source packages come from the same archive as the binary ones: add a deb-src entry
# beside each deb entry apt already has, once.
src_list=/etc/apt/sources.list.d/voreldesk-deb-src.sources
if ! apt-get source --print-uris "qt6-base=$host_version" >/dev/null 2>&1; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo_cmd[@]}" tee "$src_list" >/dev/null
  fi
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/voreldesk-deb-src.list >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
fi

# One build folder per Qt version: every feature above is passed with its value at each
# configure, so a changed value is applied; a feature taken out of the list keeps its cached
# value until the folder is deleted.
work="$cache/work-$upstream"
mkdir -p "$work"
cd "$work"
fetch_source() { # package version -> prints the unpacked folder
  local package="$1" version="$2"
  local folder="$work/$package-src"
  if [ ! -d "$folder" ]; then
    rm -rf "$work/dl-$package" && mkdir -p "$work/dl-$package"
    (cd "$work/dl-$package" &&
      apt-get source -qq --download-only -o APT::Sandbox::User=root "$package=$version" >&2 &&
      dpkg-source -x --skip-patches ./*.dsc "$folder" >&2) ||
      { echo "windows-qt.sh: cannot fetch the source of $package $version" >&2; return 1; }
  fi
  echo "$folder"
}
base_src="$(fetch_source qt6-base "$host_version")"

jobs="$(nproc)"
if [ ! -f "$work/base-build/.installed" ]; then
  cmake -S "$base_src" -B "$work/base-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    "${qt_features[@]}" >&2
  cmake --build "$work/base-build" --parallel "$jobs" >&2
  cmake --install "$work/base-build" >&2
  touch "$work/base-build/.installed"
fi
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
