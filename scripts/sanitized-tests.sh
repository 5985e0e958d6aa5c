#!/usr/bin/env bash
# Builds VorelDesk with AddressSanitizer and UndefinedBehaviorSanitizer (g++) into build-asan/
# and runs the whole suite there, fuzz replays included. Any sanitizer report fails its test.
# The kernel-HID VM test stays with the plain build: its board program runs inside a guest
# that has no sanitizer runtime. Packages come from scripts/setup.sh (run ./test.sh first).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VORELDESK_ASAN_BUILD_DIR:-$here/build-asan}"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# -O1 and line tables only: quicker to build, and the reports still name file and line.
cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DVORELDESK_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_stack_use_after_return=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build_dir" --output-on-failure --timeout 300 -j2 -E '^HidapiBackend\.KernelHidStack$'
