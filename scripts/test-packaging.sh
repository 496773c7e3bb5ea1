#!/usr/bin/env bash
# Builds the release client, its .deb and the Windows setup program, and tests both installs:
# the .deb on this machine (needs root; purged again on every exit) and the setup program under
# wine. Artefacts (the packages, the screenshot the store metadata points to) go to
# test-artifacts/packaging/.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
art="$root/test-artifacts/packaging"
mkdir -p "$art"
jobs=$(nproc 2>/dev/null || echo 2)

# The setup program carries the real client and loader that the Windows stage
# (scripts/test-windows.sh, run earlier) builds.
windows_client=(build/windows/native/platform/windows/quorvel.exe build/windows/native/platform/windows/WebView2Loader.dll)

failed=()
part() {
  local name=$1; shift
  echo "--- $name"
  "$@" || failed+=("$name")
}

build() {
  cmake --preset release >/dev/null && cmake --build --preset release -j "$jobs" &&
    (cd build/release && cpack -G DEB >/dev/null) &&
    cp build/release/quorvel_0.1.1_amd64.deb build/release/packaging/icons/icon.ico "$art/"
}
setup() {
  bash packaging/windows/make-setup.sh "$art/Quorvelx-Setup.exe" "${windows_client[@]}" build/release/packaging/icons/icon.ico
}

echo "--- release build and .deb"
build || { echo "packaging: failed: release build and .deb"; exit 1; }
part "installer and bundle icons" python3 packaging/tests/check_icons.py build/release/packaging/icons
part "Linux package" bash packaging/tests/linux-package.sh build/release/quorvel_0.1.1_amd64.deb "$art/screenshot-main.png"
part "Windows setup program" setup
part "Windows setup under wine" bash packaging/tests/windows-setup.sh "${windows_client[@]}" \
  build/release/packaging/icons/icon.ico build/setup-test

if [ ${#failed[@]} -gt 0 ]; then
  echo "packaging: failed: ${failed[*]}"
  exit 1
fi
