#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them one after the other.
#   scripts/fuzz.sh            each target until 10,000,000 executions
#   scripts/fuzz.sh SECONDS    each target for SECONDS
#   scripts/fuzz.sh --smoke    each target for 20,000 executions (part of the test command)
# Prints each target's execution count. Inputs found along the way go to build/fuzz/corpus/;
# a crashing input is kept in build/fuzz/findings/ and the script fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/fuzz"
targets=(origin launch_record url_scope bridge)

limit=(-runs=10000000)
case "${1:-}" in
  "") ;;
  --smoke) limit=(-runs=20000) ;;
  *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS|--smoke]" >&2; exit 2 ;;
  *) limit=(-max_total_time="$1") ;;
esac

mkdir -p "$build"
cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >"$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j 2 >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

status=0
summary=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  extra=()
  [ "$t" = url_scope ] && extra+=(-max_len=512)  # the reference matcher is quadratic
  [ -f "tests/fuzz/$t.dict" ] && extra+=(-dict="tests/fuzz/$t.dict")
  log="$build/$t.log"
  echo "--- $t"
  "$build/${t}_fuzz" "${limit[@]}" "${extra[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "tests/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  secs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' | tail -1)
  if [ $rc -ne 0 ]; then
    status=1
    tail -40 "$log"
    summary+=("$t: FAILED after ${runs:-?} executions (see $findings)")
  else
    summary+=("$t: ${runs:-?} executions in ${secs:-?} s, no finding")
  fi
done
echo "=== fuzz summary"
printf '%s\n' "${summary[@]}"
exit $status
