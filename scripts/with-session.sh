#!/usr/bin/env bash
# Runs a command with its own X server (Xvfb), its own D-Bus session bus and an unlocked
# gnome-keyring Secret Service, and tears all three down afterwards.
# Usage: scripts/with-session.sh COMMAND [ARGS...]
set -euo pipefail

if [ -z "${QUORVEL_SESSION_INNER:-}" ]; then
  export QUORVEL_SESSION_INNER=1
  exec dbus-run-session -- "$0" "$@"
fi

runtime=$(mktemp -d /tmp/quorvel-session.XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export HOME="${QUORVEL_TEST_HOME:-$runtime/home}"
mkdir -p "$HOME"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export NO_AT_BRIDGE=1

# -displayfd picks a free display number, so parallel sessions never collide. -noreset: by default
# the server resets whenever its last client leaves, and a client that connects just then can wait
# for an answer for ever (tests that start one client after another met that).
exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>"$runtime/xvfb.log")
read -r -t 20 dispnum <&3 || { echo "Xvfb did not start" >&2; cat "$runtime/xvfb.log" >&2; exit 1; }
export DISPLAY=":$dispnum"
xvfb_pid=$!

printf '%s' "quorvel-test" | gnome-keyring-daemon --unlock --components=secrets >"$runtime/keyring.env" 2>/dev/null || true
keyring_pid=$(grep -o 'GNOME_KEYRING_PID=[0-9]*' "$runtime/keyring.env" | cut -d= -f2 || true)

cleanup() {
  [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

status=0
"$@" || status=$?
exit $status
