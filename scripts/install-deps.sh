#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and running the client; with --test
# also what only the tests need (the test command passes it).
# Usage: scripts/install-deps.sh [--test]
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libbrotli-dev nlohmann-json3-dev
  librsvg2-bin
  fonts-noto-cjk
  xvfb xauth
)
TEST_PACKAGES=(
  libgtest-dev googletest libbenchmark-dev
  xdotool x11-utils imagemagick
  dbus dbus-x11 gnome-keyring libsecret-tools
  at-spi2-core python3-gi gir1.2-atspi-2.0
  desktop-file-utils xdg-utils libglib2.0-bin libgtk-3-bin appstream lintian
  chromium chromium-driver
  clang clang-format clang-tidy libclang-rt-14-dev llvm
  mingw-w64 g++-mingw-w64-x86-64-posix wine64 wine nsis osslsigncode openssl
)
case "${1:-}" in
  --test) APT_PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

# Node.js may come from elsewhere than Debian (its npm then conflicts with Debian's): only ask
# apt for it when there is no node at all.
command -v node >/dev/null 2>&1 || APT_PACKAGES+=(nodejs npm)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.quorvel-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
