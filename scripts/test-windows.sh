#!/usr/bin/env bash
# Builds the Windows target with mingw-w64 (preset "windows", build/windows) and runs its tests
# under wine64 with the null graphics driver in a fresh prefix. Needs no X server.
# Usage: scripts/test-windows.sh [JUNIT_OUTPUT]
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
junit=${1:-$root/test-artifacts/junit/ctest-windows.xml}
mkdir -p "$(dirname "$junit")"

for tool in x86_64-w64-mingw32-g++-posix wine wineserver; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh --test installs it)"; exit 1; }
done

# The program embeds the asset table of the Linux build: the Windows build takes it from build/test
# (building it there when needed) rather than building the interface a second time.
cmake --preset test >/dev/null || exit 1
# Two cores are shared with everything else: one compile job at a time keeps the rest responsive.
cmake --preset windows -DQUORVEL_HOST_BUILD_DIR="$root/build/test" >/dev/null || exit 1
cmake --build build/windows -j "${QUORVEL_WINDOWS_JOBS:-2}" || exit 1

work=$(mktemp -d /tmp/quorvel-wine.XXXXXX)
. tests/windows/wine-env.sh
cleanup() {
  wine_env_down
  rm -rf "$work"
}
trap cleanup EXIT
wine_env_up "$work"

status=0
ctest --test-dir build/windows --output-on-failure --timeout 300 --output-junit "$junit" || status=$?
exit $status
