#!/usr/bin/env bash
# The Debian package on this machine: validators, install, start through the desktop entry under
# Xvfb, and a purge that leaves none of its files. Needs root; purges the package on every exit.
# Usage: packaging/tests/linux-package.sh PACKAGE.deb SCREENSHOT.png
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
deb=$(realpath "$1"); shot=$(realpath -m "$2")
app_id=com.quorvelx.app
[ "$(id -u)" -eq 0 ] || { echo "FAILED: needs root (it installs and purges the package)"; exit 1; }
work=$(mktemp -d /tmp/quorvel-deb.XXXXXX)
failures=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
purge() { dpkg -s quorvel >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quorvel >/dev/null 2>&1; }
trap 'purge; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

dpkg-deb -x "$deb" "$work/tree"
check "desktop entry validates" desktop-file-validate "$work/tree/usr/share/applications/$app_id.desktop"
check "store metadata validates" appstreamcli validate --no-net "$work/tree/usr/share/metainfo/$app_id.metainfo.xml"
check "lintian reports no error" lintian --fail-on error "$deb"
check "package is named and versioned" test "$(dpkg-deb -f "$deb" Package Version | tr '\n' ' ')" = "Package: quorvel Version: 0.1.1 "
check "dependencies come from the linked libraries" bash -c "dpkg-deb -f '$deb' Depends | grep -q 'libwebkit2gtk-4.1-0'"
check "a Secret Service provider is recommended" bash -c "dpkg-deb -f '$deb' Recommends | grep -q 'gnome-keyring'"

purge
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
  cat "$work/apt.log"; echo "FAILED: the package installs"; exit 1
fi
echo "ok: the package installs"
# Its files, and the folders no other package shares: none of them may outlive a purge.
dpkg -L quorvel | while read -r f; do
  if [ ! -d "$f" ] || [ "$(dpkg -S "$f" 2>/dev/null)" = "quorvel: $f" ]; then echo "$f"; fi
done >"$work/owned"
check "the package owns its files" grep -qx /usr/bin/quorvel "$work/owned"
check "icons at every size and the SVG are installed" bash -c "
  for s in 16 24 32 48 64 128 256 512; do test -f /usr/share/icons/hicolor/\${s}x\${s}/apps/$app_id.png || exit 1; done
  test -f /usr/share/icons/hicolor/scalable/apps/$app_id.svg"

# Started the way a desktop starts it: by the desktop entry's id. The window must carry the class
# the entry names, so that the desktop groups it with its launcher.
cat >"$work/launch.sh" <<EOF
set -euo pipefail
node "$root/devservice/server.mjs" --memory >"$work/service.log" 2>&1 &
service=\$!
trap 'kill \$service 2>/dev/null || true' EXIT
for _ in \$(seq 1 100); do (exec 3<>/dev/tcp/127.0.0.1/3001) 2>/dev/null && break; sleep 0.1; done
gtk-launch $app_id
# The client is not our child (the launcher lets go of it): make sure it goes with the session.
# This network namespace is private to the test, so the installed client found in it is ours.
ours() {
  for p in /proc/[0-9]*; do
    [ "\$(readlink \$p/ns/net 2>/dev/null)" = "\$(readlink /proc/\$\$/ns/net)" ] &&
      [ "\$(readlink \$p/exe 2>/dev/null)" = /usr/bin/quorvel ] && echo "\${p#/proc/}"
  done
  true
}
trap 'kill \$service 2>/dev/null || true; for p in \$(ours); do kill \$p 2>/dev/null || true; done' EXIT
win=""
for _ in \$(seq 1 300); do
  win=\$(timeout 5 xdotool search --onlyvisible --class '^$app_id\$' 2>/dev/null | head -n 1 || true)
  [ -n "\$win" ] && break
  sleep 0.1
done
[ -n "\$win" ] || { echo "no window of class $app_id appeared"; exit 1; }
pid=\$(xdotool getwindowpid "\$win")
[ "\$(readlink "/proc/\$pid/exe")" = /usr/bin/quorvel ] || { echo "the window is not the installed client's"; exit 1; }
xprop -id "\$win" WM_CLASS | grep -qx 'WM_CLASS(STRING) = "$app_id", "$app_id"' || { xprop -id "\$win" WM_CLASS; exit 1; }
# The sign-in screen paints within a moment of mapping; the picture is only an artefact.
sleep 3
mkdir -p "$(dirname "$shot")"
import -window "\$win" "$shot"
kill "\$pid"
for _ in \$(seq 1 100); do kill -0 "\$pid" 2>/dev/null || break; sleep 0.1; done
EOF
check "gtk-launch opens the installed client's window with the entry's class" \
  unshare -n bash -c "ip link set lo up; '$root/scripts/with-session.sh' bash '$work/launch.sh'"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quorvel >/dev/null 2>&1
check "the package is purged" bash -c "! dpkg -s quorvel >/dev/null 2>&1"
left=$(while read -r f; do if [ -e "$f" ] || [ -L "$f" ]; then echo "$f"; fi; done <"$work/owned")
check "no file of the package is left behind" test -z "$left"
[ -z "$left" ] || echo "$left"

[ "$failures" -eq 0 ]
