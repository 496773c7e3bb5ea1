#!/usr/bin/env bash
# Installs what building and running need (not the test-only packages), builds the release
# client, starts the local account service and the client against it, and stops the service when
# the client exits.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)"
# Named exactly: the build folder also holds the packaging's staged copies.
client=build/release/quorvel
[ -x "$client" ] || { echo "build produced no client executable" >&2; exit 1; }

node devservice/server.mjs &
service=$!
trap 'kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  (exec 3<>/dev/tcp/127.0.0.1/3001) 2>/dev/null && break
  sleep 0.2
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the client inside xvfb-run (a virtual X server; the window is not visible)."
  xvfb-run -a "$client"
else
  "$client"
fi
