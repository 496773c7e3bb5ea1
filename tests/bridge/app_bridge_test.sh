#!/usr/bin/env bash
# The bridge inside the real program: the app page calls each command through the bridge object,
# and a click on a "_blank" anchor reaches the desktop's default https handler.
# Usage: app_bridge_test.sh <path to quorvel-test, which runs the page script>
set -euo pipefail
exe=$1
dir=$(mktemp -d /tmp/quorvel-app-bridge.XXXXXX)
chmod 700 "$dir"
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

# Private runtime and XDG dirs: own single-instance lock, and a recording browser as the https handler.
export XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
export XDG_CONFIG_DIRS="$dir/config"
unset XDG_CURRENT_DESKTOP
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME"
cat >"$dir/record.sh" <<SH
#!/bin/sh
printf '%s' "\$1" > "$dir/recorded.tmp" && mv "$dir/recorded.tmp" "$dir/recorded"
SH
chmod 755 "$dir/record.sh"
printf '[Desktop Entry]\nType=Application\nName=Recording browser\nExec=%s %%u\nMimeType=x-scheme-handler/https;\n' \
  "$dir/record.sh" >"$XDG_DATA_HOME/applications/quorvel-test-browser.desktop"
printf '[Default Applications]\nx-scheme-handler/https=quorvel-test-browser.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

cat >"$dir/page.js" <<'JS'
const bridge = window.__QUORVEL_BRIDGE__;
const settle = (p) => p.then((ok) => ({ ok }), (e) => ({ error: e instanceof Error ? e.message : 'not an Error' }));
const key = 'quorvel-test.app-bridge';
const out = {
  before: await settle(bridge.invoke('secret_get', { key })),
  set: await settle(bridge.invoke('secret_set', { key, value: '令牌 ✓' })),
  got: await settle(bridge.invoke('secret_get', { key })),
  del1: await settle(bridge.invoke('secret_delete', { key })),
  del2: await settle(bridge.invoke('secret_delete', { key })),
  file: await settle(bridge.invoke('plugin:opener|open_url', { url: 'file:///etc/hostname' })),
  unknown: await settle(bridge.invoke('plugin:opener|reveal_item_in_dir', {})),
};
const a = document.createElement('a');
a.href = 'https://example.com/register?from=app';
a.target = '_blank';
document.body.append(a);
a.click();
a.remove();
out.stayed = location.href;
return out;
JS

: >"$dir/out"
QUORVEL_TEST_SCRIPT="$dir/page.js" "$exe" >"$dir/out" 2>"$dir/err" &
pid=$!
# Waits are bounded only so that a broken build fails instead of hanging.
for _ in $(seq 600); do
  grep -q '^QUORVEL-TEST {' "$dir/out" && [ -f "$dir/recorded" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done

line=$(grep -m1 '^QUORVEL-TEST {' "$dir/out" || true)
expected='QUORVEL-TEST {"ok":true,"value":{"before":{"ok":null},"set":{"ok":null},"got":{"ok":"令牌 ✓"},"del1":{"ok":null},"del2":{"ok":null},"file":{"error":"Not allowed to open url file:///etc/hostname"},"unknown":{"error":"Command plugin:opener|reveal_item_in_dir not found"},"stayed":"app://localhost/"}}'
status=0
# Member order of the page's result is not fixed, so compare as data.
if ! node -e 'const [a, b] = process.argv.slice(1).map((l) => JSON.parse(l.replace(/^QUORVEL-TEST /, "")));
  process.exit(require("node:util").isDeepStrictEqual(a, b) ? 0 : 1)' "$line" "$expected" 2>/dev/null; then
  echo "page result:   $line"; echo "expected:      $expected"; status=1
fi
recorded=$(cat "$dir/recorded" 2>/dev/null || true)
if [ "$recorded" != "https://example.com/register?from=app" ]; then
  echo "default handler received: '$recorded'"; status=1
fi
if [ $status -ne 0 ]; then echo "--- program stderr"; tail -20 "$dir/err"; fi
exit $status
