#!/usr/bin/env bash
# Installs what is missing, builds VorelDesk and runs the whole test suite (Qt offscreen).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$here/build" --output-on-failure --timeout 300 -j2
