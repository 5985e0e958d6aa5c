#!/usr/bin/env bash
# Runs the commands of README's "Using it" section as a new user would type them, with the
# built voreldesk-cli and the tree's examples, in a scratch folder (the program copied there, so
# the serial-number database it writes beside itself lands there too).
#
# Which lines are commands: every line of a ```sh block between "## Using it" and the next
# "## " heading (```console blocks are transcripts of a bench with real boards, not commands).
# A line starting with sudo changes the machine (the udev rule) and is left out. Every other
# line must be a voreldesk-cli command; it must exit 0, or the code its comment names
# ("exits N").
#
# Usage: run-readme-commands.sh README VORELDESK_CLI EXAMPLES_DIR
set -euo pipefail

readme="$1"
cli="$2"
examples="$3"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/home"
cp "$cli" "$scratch/bin/voreldesk-cli"
cp -r "$examples" "$scratch/examples"

# Blocks may be indented (inside a numbered list).
commands="$(awk '
    /^## / { inside = ($0 == "## Using it") }
    { line = $0; sub(/^ +/, "", line) }
    inside && line ~ /^```/ { block = (block ? 0 : (line == "```sh" ? 1 : 2)); next }
    inside && block == 1 && NF { print line }
' "$readme")"
[ -n "$commands" ] || { echo "FAIL: no commands found in the \"Using it\" section of $readme"; exit 1; }

status=0
while IFS= read -r line; do
    case "$line" in
    sudo\ *) echo "left out (changes the machine): $line"; continue ;;
    voreldesk-cli\ *) ;;
    *) echo "FAIL: not a voreldesk-cli command: $line"; status=1; continue ;;
    esac
    expected=0
    if [[ "$line" =~ \#.*exits\ ([0-9]+) ]]; then expected="${BASH_REMATCH[1]}"; fi
    code=0
    output="$(cd "$scratch" && env -i PATH="$scratch/bin:/usr/bin:/bin" HOME="$scratch/home" \
        XDG_CONFIG_HOME="$scratch/home/.config" XDG_CONFIG_DIRS="$scratch/xdg" \
        XDG_DATA_HOME="$scratch/home/.local/share" XDG_RUNTIME_DIR="$scratch" \
        timeout 300 bash -c "$line" 2>&1)" || code=$?
    if [ "$code" -eq "$expected" ]; then
        echo "exit $code: $line"
    else
        echo "FAIL: exit $code (expected $expected): $line"
        echo "$output" | tail -5 | sed 's/^/    /'
        status=1
    fi
done <<<"$commands"
exit "$status"
