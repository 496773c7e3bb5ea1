#!/usr/bin/env bash
# Runs one Windows program under wine and passes its exit status through; CMake uses this as the
# cross-compiling emulator. Inside scripts/test-windows.sh the prefix is already up; run alone it
# makes a throw-away prefix for this one call.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"

own_root=""
if [ -z "${QUORVEL_WINE_READY:-}" ]; then
  own_root=$(mktemp -d /tmp/quorvel-wine.XXXXXX)
  wine_env_up "$own_root"
fi

status=0
# stdout of wine programs carries CR LF; tests compare lines, so strip the CR here once.
timeout "${QUORVEL_WINE_TIMEOUT:-120}" wine "$@" </dev/null 2>&1 | tr -d '\r'
status=${PIPESTATUS[0]}

if [ -n "$own_root" ]; then
  wine_env_down
  rm -rf "$own_root"
fi
exit "$status"
