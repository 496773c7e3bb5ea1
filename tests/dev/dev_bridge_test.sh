#!/usr/bin/env bash
# The development build's bridge: a page of the dev server's origin (what `npm run dev:ui` serves)
# keeps and reads back a secret in the real Secret Service. Runs the client of build/debug in a
# private network namespace with its own X server, D-Bus and keyring; a small server on the dev
# server's port stands in for Vite and records what the page reports.
# Usage: tests/dev/dev_bridge_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
client=$(realpath "$1/quorvel")
exec unshare -n bash -c '
  set -euo pipefail
  ip link set lo up
  exec "$1/scripts/with-session.sh" python3 "$2/dev_bridge_check.py" "$3"
' _ "$root" "$here" "$client"
