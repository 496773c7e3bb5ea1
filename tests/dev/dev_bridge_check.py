#!/usr/bin/env python3
"""Serves a page on the dev server's origin, starts the development client on it and checks what
the page could do through the bridge. Run inside scripts/with-session.sh."""
import http.server
import json
import subprocess
import sys
import threading

CLIENT = sys.argv[1]
PAGE = b"""<!doctype html><meta charset="utf-8"><title>dev</title><script>
(async () => {
  const bridge = window.__QUORVEL_BRIDGE__;
  const out = { bridge: !!bridge };
  const call = async (cmd, args) => {
    try { return { ok: true, value: await bridge.invoke(cmd, args) }; }
    catch (e) { return { ok: false, error: String(e && e.message) }; }
  };
  if (bridge) {
    out.set = await call('secret_set', { key: 'accel.desktop.refreshToken', value: 'dev-token' });
    out.get = await call('secret_get', { key: 'accel.desktop.refreshToken' });
    out.del = await call('secret_delete', { key: 'accel.desktop.refreshToken' });
    out.after = await call('secret_get', { key: 'accel.desktop.refreshToken' });
  }
  await fetch('/report', { method: 'POST', body: JSON.stringify(out) });
})();
</script>"""

reports = []
done = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.end_headers()
        self.wfile.write(PAGE)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        reports.append(json.loads(body))
        self.send_response(204)
        self.end_headers()
        done.set()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 5173), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
proc = subprocess.Popen([CLIENT], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    if not done.wait(90):
        sys.exit("FAILED: the dev page never reported")
finally:
    proc.terminate()
    proc.wait(timeout=30)
    server.shutdown()

got = reports[0]
expected = {
    "bridge": True,
    "set": {"ok": True, "value": None},
    "get": {"ok": True, "value": "dev-token"},
    "del": {"ok": True, "value": None},
    "after": {"ok": True, "value": None},
}
if got != expected:
    sys.exit(f"FAILED: the dev page got {json.dumps(got)}, expected {json.dumps(expected)}")
print("ok: the development build's bridge serves the dev server's page")
