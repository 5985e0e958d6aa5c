#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine in a prefix of its own: a silent install,
# the installed command line (--version, list with no board), the installed program's main
# window on the virtual board under Xvfb (a screenshot is left in the build folder), and a silent
# uninstall that leaves no program files behind.
#
# Usage: check-installer.sh BUILD_DIR
set -uo pipefail

build_dir="$(cd "$1" && pwd)"
installer="$(ls "$build_dir"/VorelDesk-*-win64.exe | head -n 1)"
export WINEPREFIX="$build_dir/wine-installer-prefix"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
program_dir="$WINEPREFIX/drive_c/Program Files/VorelDesk"

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# Arial and Courier New, which Windows has, as their metric twins (Wine has neither).
for font in "Arial=Liberation Sans" "Courier New=Liberation Mono"; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${font%%=*}" /t REG_SZ \
    /d "${font#*=}" /f >/dev/null 2>&1
done
wine "$installer" /S
wineserver -w
[ -f "$program_dir/voreldesk.exe" ] && [ -f "$program_dir/voreldesk-cli.exe" ] &&
  [ -f "$program_dir/platforms/qwindows.dll" ] && [ -f "$program_dir/Help.html" ] ||
  { fail "the installer did not put the programs in $program_dir"; exit 1; }

# The console program, as installed: its version, and a list with no board attached.
version="$(wine "$program_dir/voreldesk-cli.exe" --version 2>&1 | tr -d '\r')"
[[ "$version" =~ ^voreldesk-cli\ [0-9]+(\.[0-9]+){3}$ ]] || fail "--version said '$version'"
list="$(wine "$program_dir/voreldesk-cli.exe" list 2>&1 | tr -d '\r')"
code=$?
[ "$code" -eq 0 ] && [[ "$list" == *"No controller or bootloader attached"* ]] ||
  fail "list exited $code and said '$list'"

# The program with windows, through Wine's X11 driver: its main window appears.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wine "$1/voreldesk.exe" --simulate &
  window="$(timeout 120 xdotool search --sync --name "Vorel Controller ONE USB Control" | head -n 1)"
  [ -n "$window" ] || { echo "FAIL: no main window"; exit 1; }
  sleep 3
  import -window root "$2/windows-main-window.png"
  wineserver -k
' _ "$program_dir" "$build_dir" || status=1

"$program_dir/Uninstall.exe" /S 2>/dev/null || wine "$program_dir/Uninstall.exe" /S
wineserver -w
left="$(find "$program_dir" -type f 2>/dev/null)"
[ -z "$left" ] || fail "the uninstaller left: $left"

rm -rf "$WINEPREFIX"
[ $status -eq 0 ] && echo "Windows installer: installed, ran, uninstalled"
exit $status
