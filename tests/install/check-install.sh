#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a packager gets: the programs, the
# shipped files where the programs look for them, a desktop entry that desktop-file-validate
# accepts with its icon, an AppStream description that appstreamcli accepts and that launches
# that entry, a udev rule that tags the board and its bootloader for uaccess, and for each
# program a manual page that man reads without a warning and a bash completion that offers every
# option the program's --help names.
#
# Usage: check-install.sh BUILD_DIR
set -euo pipefail

build_dir="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

for file in bin/voreldesk bin/voreldesk-cli \
    share/voreldesk/Help.html share/voreldesk/ScriptTimeline.png share/voreldesk/VorelLogo.png share/voreldesk/CloseButton.png \
    share/voreldesk/SapphireKamri.qss share/voreldesk/70-voreldesk.rules \
    share/applications/voreldesk.desktop share/icons/hicolor/256x256/apps/voreldesk.png \
    share/metainfo/org.voreldesk.voreldesk.metainfo.xml \
    share/voreldesk/examples/demo.spt share/voreldesk/examples/blink.hex \
    lib/udev/rules.d/70-voreldesk.rules; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for program in "$prefix"/bin/*; do
    [ -x "$program" ] || fail "$program is not executable"
done

desktop_entry="$prefix/share/applications/voreldesk.desktop"
if ! output="$(desktop-file-validate "$desktop_entry" 2>&1)" || [ -n "$output" ]; then
    fail "desktop-file-validate: $output"
fi
icon="$(sed -n 's/^Icon=//p' "$desktop_entry")"
[ -f "$prefix/share/icons/hicolor/256x256/apps/$icon.png" ] || fail "no icon named $icon"
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop_entry")"
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"

metainfo="$prefix/share/metainfo/org.voreldesk.voreldesk.metainfo.xml"
if ! output="$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1)"; then
    fail "appstreamcli validate: $output"
fi
grep -q '<launchable type="desktop-id">voreldesk.desktop</launchable>' "$metainfo" ||
    fail "the AppStream description does not launch voreldesk.desktop"

rule="$prefix/lib/udev/rules.d/70-voreldesk.rules"
for ids in '"04d8".*"003c"' '"04d8".*"0054"'; do
    grep -E "^SUBSYSTEM==\"hidraw\", ATTRS\{idVendor\}==$ids.*TAG\+=\"uaccess\"" "$rule" >/dev/null ||
        fail "the udev rule does not tag $ids for uaccess"
done
! grep -E '^[^#].*(MODE|GROUP)=' "$rule" >/dev/null || fail "the udev rule sets a mode or group"

version="$(QT_QPA_PLATFORM=offscreen "$prefix/bin/voreldesk" --version 2>/dev/null)"
[[ "$version" =~ ^voreldesk\ [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "installed --version says '$version'"
# Software centres show the newest release the description lists: this one.
grep -q "<release version=\"${version#voreldesk }\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" ||
    fail "the AppStream description lists no release ${version#voreldesk } with a date"

version="$("$prefix/bin/voreldesk-cli" --version 2>/dev/null)"
[[ "$version" =~ ^voreldesk-cli\ [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "installed voreldesk-cli --version says '$version'"
# Installed, the tool finds the board through the same code; the virtual one needs no files.
QT_QPA_PLATFORM=offscreen "$prefix/bin/voreldesk-cli" --simulate --quiet info >/dev/null ||
    fail "installed voreldesk-cli --simulate info failed"

for program in voreldesk voreldesk-cli; do
    page="$prefix/share/man/man1/$program.1"
    completion="$prefix/share/bash-completion/completions/$program"
    [ -f "$page" ] || fail "share/man/man1/$program.1 is not installed"
    [ -f "$completion" ] || fail "share/bash-completion/completions/$program is not installed"
    [ -f "$page" ] && [ -f "$completion" ] || continue
    warnings="$(man --warnings -l -E UTF-8 "$page" 2>&1 >/dev/null)" ||
        fail "man cannot read $program.1: $warnings"
    [ -z "$warnings" ] || fail "man warns about $program.1: $warnings"
    man -l -E UTF-8 "$page" 2>/dev/null | grep -q "^NAME" || fail "$program.1 shows no NAME section"

    # The options --help names, against those the completion offers after "--".
    help_options="$(QT_QPA_PLATFORM=offscreen "$prefix/bin/$program" --help 2>/dev/null |
        grep -oE -- '--[a-z][a-z-]*' | sort -u)"
    offered="$(bash -c 'source "$1" && COMP_WORDS=("$2" --) COMP_CWORD=1 &&
        "_${2//-/_}" && printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$program" | sort -u)"
    [ -n "$help_options" ] && [ "$help_options" = "$offered" ] ||
        fail "the completion of $program offers '$(echo $offered)', --help names '$(echo $help_options)'"
done

[ "$status" -eq 0 ] && echo "installed tree is complete"
exit "$status"
