#!/usr/bin/env bash
# Installs what building and running needs, builds only the program and starts it attached
# to the virtual board.
# Extra arguments go to the program, e.g. ./run.sh --trace wire.txt
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/setup.sh" run
# The log and data files are written in the current folder: keep them out of the sources.
mkdir -p "$here/build/run"
cd "$here/build/run"
exec "$here/build/voreldesk" --simulate "$@"
