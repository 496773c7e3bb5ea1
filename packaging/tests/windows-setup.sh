#!/usr/bin/env bash
# Builds the setup program twice (carrying the fake WebView2 bootstrapper, and fetching it from a
# local address; both wait 6 s instead of 20 for a running client before giving up when silent) and runs its tests under wine in a fresh prefix, in a private network namespace.
# Usage: packaging/tests/windows-setup.sh CLIENT.exe WebView2Loader.dll ICON.ico WORK_DIR [JUNIT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
client=$(realpath "$1"); loader=$(realpath "$2"); icon=$(realpath "$3"); work=$(realpath -m "$4")
port=18765
mkdir -p "$work"

x86_64-w64-mingw32-gcc -O2 -s -o "$work/fake-bootstrapper.exe" "$root/packaging/windows/standin/fake_bootstrapper.c"
x86_64-w64-mingw32-gcc -municode -O2 -s -o "$work/cred-tool.exe" "$root/packaging/windows/standin/cred_tool.c" -ladvapi32
x86_64-w64-mingw32-gcc -O2 -s -mwindows -o "$work/client-standin.exe" "$root/packaging/windows/standin/client_standin.c"
x86_64-w64-mingw32-gcc -municode -O2 -s -o "$work/trust-root.exe" "$root/packaging/windows/standin/trust_root.c" -lcrypt32
bash "$root/packaging/tests/make-test-signatures.sh" "$work/fake-bootstrapper.exe" "$work/signed" "$port"
make_setup="$root/packaging/windows/make-setup.sh"
bash "$make_setup" "$work/local/Quorvelx-Setup.exe" "$client" "$loader" "$icon" -DBOOTSTRAPPER="$work/fake-bootstrapper.exe" \
  -DCLOSE_WAIT_MS=6000
bash "$make_setup" "$work/download/Quorvelx-Setup.exe" "$client" "$loader" "$icon" \
  -DBOOTSTRAPPER_URL="http://127.0.0.1:$port/MicrosoftEdgeWebview2Setup.exe" -DCLOSE_WAIT_MS=6000

exec unshare -n bash -c '
  set -euo pipefail
  ip link set lo up
  . "$1/tests/windows/wine-env.sh"
  prefix=$(mktemp -d /tmp/quorvel-setup-wine.XXXXXX)
  trap "wine_env_down; rm -rf \"$prefix\"" EXIT
  wine_env_up "$prefix"
  python3 "$1/packaging/tests/windows_setup_test.py" "$2/local/Quorvelx-Setup.exe" \
    "$2/download/Quorvelx-Setup.exe" "$2/fake-bootstrapper.exe" "$3" "$2/cred-tool.exe" "$2/client-standin.exe" \
    "$2/trust-root.exe" "$2/signed"
' _ "$root" "$work" "$port"
