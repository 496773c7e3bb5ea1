#!/usr/bin/env bash
# Builds the shipped executable (for the size figure), the test program quorvel-test (the same shell
# with the observer that runs the page hook and prints the start-up milestones) and the benchmark
# programs, then runs bench/run.mjs in its own X server, session bus and Secret Service and prints
# the table.
# Usage: scripts/bench.sh [--rounds N] [--reps N] [--idle-s S] [--connected-s S] [--settle-s S] [--only PHASES]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${QUORVEL_BENCH_INNER:-}" ]; then
  jobs=2
  echo "[bench] building (build/bench)" >&2
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build/bench -j "$jobs" --target quorvel quorvel-test bench_floor bench_seed_secret bench_asset_sizes \
    bench_asset_handler >/dev/null

  export QUORVEL_BENCH_INNER=1
  # The client talks to the account service on the fixed loopback port 3001; a private network
  # namespace keeps other programs on this machine from holding or answering that port.
  if unshare -n true 2>/dev/null; then
    exec unshare -n "$0" "$@"
  fi
  echo "[bench] no private network namespace available: ports 3000 and 3001 must be free" >&2
fi

# A fresh namespace starts with loopback down; raising it again on the host is harmless.
ip link set lo up 2>/dev/null || true
exec scripts/with-session.sh node bench/run.mjs --build build/bench "$@"
