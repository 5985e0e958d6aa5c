#!/usr/bin/env bash
# Builds the fuzz targets as libFuzzer binaries with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-fuzz/), and runs each for the given number of minutes.
#
#   scripts/fuzz.sh [MINUTES] [TARGET...]     default: 10 minutes, every target
#
# Each run starts from the committed seeds and past findings (fuzz/corpus/<target>/) and grows
# a working corpus in build-fuzz/corpus/<target>/. A crash, a sanitizer report or a failed
# check leaves its input in build-fuzz/findings/<target>/: copy it into fuzz/corpus/<target>/
# once it is mended, so the replay test guards it. Logs and a summary line per target
# (executions, coverage) are in build-fuzz/logs/. Runs under nice: the machine stays usable.
# VORELDESK_FUZZ_KEEP_GOING=1 runs libFuzzer in fork mode and goes on after a finding, so one
# known fault does not hide the next.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VORELDESK_FUZZ_BUILD_DIR:-$here/build-fuzz}"
minutes="${1:-10}"
shift || true

if ! command -v clang++-14 >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(sed -n 's/^voreldesk_fuzz_target(\([a-z_0-9]*\).*/\1/p' "$here/fuzz/CMakeLists.txt")
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
sanitizers="address,undefined"
cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_CXX_COMPILER=clang++-14 -DVORELDESK_FUZZ=ON \
  -DVORELDESK_BUILD_TESTS=OFF -DVORELDESK_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,$sanitizers -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizers" >/dev/null
nice -n 19 cmake --build "$build_dir" --parallel 2 --target "${targets[@]/%/_fuzzer}"
[ "$minutes" -gt 0 ] || exit 0 # 0 minutes: build only

mkdir -p "$build_dir/logs"
export QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "${targets[@]}"; do
  corpus="$build_dir/corpus/$target"
  findings="$build_dir/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$build_dir/logs/$target.log"
  echo "== $target: $minutes min"
  keep_going=()
  [ "${VORELDESK_FUZZ_KEEP_GOING:-0}" = 1 ] &&
    keep_going=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  status=0
  nice -n 19 "$build_dir/fuzz/${target}_fuzzer" "$corpus" "$here/fuzz/corpus/$target" \
    -max_total_time=$((minutes * 60)) -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    "${keep_going[@]}" -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  corpus_size=$(find "$corpus" -type f | wc -l)
  found=$(find "$findings" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$findings" -type f -name 'slow-unit-*' | wc -l)
  summary="$target: ${execs:-?} executions, ${cov:-no coverage line}, corpus $corpus_size, exit $status, findings: $found, slow inputs: $slow"
  echo "$summary" | tee -a "$build_dir/logs/summary.txt"
done
