#!/usr/bin/env bash
# Ctrl-C in a Windows console reaches voreldesk-cli.exe as a console control event. Wine turns
# a SIGINT to the program into that event, so this runs the station under Wine on the virtual
# board and interrupts it twice: while it waits for the next board (the summary, exit 0), and
# while it programs a board (the job interrupted and named, exit 130).
#
# Usage: ctrl-c-station.sh WINE_RUN VORELDESK_CLI_EXE HEX_FILE
set -uo pipefail
wine_run="$1"
cli="$2"
hex="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '\000\000\144\360' >"$work/stop.spt"
status=0

# interrupt NAME WHEN_STDERR_SAYS EXPECTED_CODE EXPECTED_LINE -- STATION_ARGUMENTS...
interrupt() {
  local name="$1" when="$2" expected="$3" line="$4"
  shift 5
  QT_QPA_PLATFORM=offscreen "$wine_run" "$cli" --simulate station "$@" \
    >"$work/out" 2>"$work/err" &
  local program=$!
  # A safety net, not a measurement: wait for what the station says before the Ctrl-C.
  for _ in $(seq 1 600); do
    grep -q "$when" "$work/err" && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "$when" "$work/err"; then
    echo "FAIL ($name): the station never said '$when'"
    kill "$program" 2>/dev/null
    status=1
    return
  fi
  kill -INT "$program"
  wait "$program"
  local code=$?
  tr -d '\r' <"$work/out" >"$work/out.txt"
  local ok=1
  [ "$code" -eq "$expected" ] || { echo "FAIL ($name): exit code $code, not $expected"; ok=0; }
  grep -q -- "$line" "$work/out.txt" || { echo "FAIL ($name): no line '$line'"; ok=0; }
  [ $ok -eq 1 ] || { cat "$work/out.txt" "$work/err"; status=1; }
}

interrupt "waiting" "Waiting for the next board" 0 "^1 done, 0 failed" -- \
  --script "Z:$work/stop.spt"
interrupt "programming" "Programming" 130 "INTERRUPTED.*Ctrl-C: the flash was stopped" -- \
  --flash "Z:$hex"
exit $status
