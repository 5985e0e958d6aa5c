#!/usr/bin/env bash
# Runs the program with an empty environment, as over ssh without X forwarding: --version and
# --help answer, and anything else ends with one line that says what to do instead, and an exit
# code, not with Qt's abort.
#
# Usage: check-without-display.sh PROGRAM
set -uo pipefail

program="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

out="$(env -i "$program" --version 2>&1)"
code=$?
[ "$code" -eq 0 ] && [[ "$out" =~ ^voreldesk\ [0-9]+(\.[0-9]+){3}$ ]] ||
    fail "--version exits $code and says '$out'"

out="$(env -i "$program" --help 2>&1)"
code=$?
[ "$code" -eq 0 ] && [[ "$out" == *--simulate* ]] || fail "--help exits $code and says '$out'"

for display in "" "DISPLAY=" "WAYLAND_DISPLAY="; do
    env -i $display "$program" --simulate >stdout.txt 2>stderr.txt
    code=$?
    what="without a display (${display:-empty environment})"
    # 134 would be Qt's abort.
    [ "$code" -eq 1 ] || fail "$what the program exits $code"
    [ ! -s stdout.txt ] || fail "$what the program writes to stdout: $(cat stdout.txt)"
    [ "$(wc -l <stderr.txt)" -eq 1 ] || fail "$what the message is not one line: $(cat stderr.txt)"
    for hint in "display" "voreldesk-cli" "QT_QPA_PLATFORM=offscreen"; do
        grep -q -- "$hint" stderr.txt || fail "$what the message does not name $hint: $(cat stderr.txt)"
    done
done
[ -z "$(ls)" ] || [ "$(ls)" = "$(printf 'stderr.txt\nstdout.txt')" ] ||
    fail "without a display the program leaves files behind: $(ls)"

[ "$status" -eq 0 ] && echo "without a display the program answers and explains itself"
exit "$status"
