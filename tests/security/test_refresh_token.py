#!/usr/bin/env python3
"""The refresh token of a remembered session stays in the credential store: it never shows up in
local storage, in a file the client writes, in a process's arguments or environment, or in the
client's output. The session goes through the real interface and the local account service.
Usage: test_refresh_token.py <quorvel-test>"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from quorvel_client import WAIT, Client, PrivateKeyring, send_wm_delete  # noqa: E402

BINARY = None
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
KEY = "accel.desktop.refreshToken"

# The interface talks to the service its build names; the default build names the local one.
SERVICE = """
import('./devservice/index.mjs').then(async (m) => {
  try {
    const s = await m.startDevService({ port: 3001, webPort: 0, memory: true, faults: true, quiet: true });
    console.log(JSON.stringify({ demo: s.demo }));
  } catch (e) { console.log(JSON.stringify({ error: String(e && e.code || e) })); }
});
"""


def call(method, url, body=None, headers=None):
    req = urllib.request.Request(url, method=method, data=None if body is None else json.dumps(body).encode(),
                                 headers={"Content-Type": "application/json", "X-Brand": "default", **(headers or {})})
    with urllib.request.urlopen(req, timeout=WAIT) as r:
        return json.loads(r.read())


def encodings(secret):
    # Local storage keeps its values as UTF-16, so look for both.
    return [secret.encode("utf-8"), secret.encode("utf-16-le")]


class RefreshTokenStaysSecret(unittest.TestCase):
    def setUp(self):
        # A keyring of its own. The session's keyring is shared with every client the suite starts
        # meanwhile, and each of them, starting with the same compiled-in service address, renews
        # whatever token it finds there: one that did so between this test's write and its own
        # restore spent the token first, and the restore, refused, removed it.
        self.tmp = tempfile.mkdtemp(prefix="quorvel-refresh-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.keyring = PrivateKeyring(self.tmp)
        self.addCleanup(self.keyring.stop)
        self.service = subprocess.Popen(["node", "-e", SERVICE], cwd=ROOT, stdout=subprocess.PIPE, text=True)
        started = json.loads(self.service.stdout.readline() or '{"error": "no answer"}')
        if "error" in started:
            self.service.kill()
            self.service.wait()
            self.skipTest("the local account service cannot listen on 127.0.0.1:3001: " + started["error"])
        self.api = "http://127.0.0.1:3001/api/v1"
        self.origin = "http://127.0.0.1:3001"
        demo = started["demo"]
        login = call("POST", self.api + "/auth/login", {"email": demo["email"], "password": demo["password"]})
        self.assertEqual(login["code"], 0, login)
        self.first = login["data"]["refreshToken"]
        call("DELETE", self.origin + "/__test/requests")

    def tearDown(self):
        self.service.kill()
        self.service.wait()
        self.service.stdout.close()

    def test_token_never_leaves_the_credential_store(self):
        # First load: store the token through the bridge as a remembered session would, then start
        # afresh so the interface restores the session from it. Second load: wait until the restore
        # has renewed the session (a new token replaced the first), then report what the page keeps.
        script = f"""
            const bridge = window.__QUORVEL_BRIDGE__;
            if (!sessionStorage.getItem('phase')) {{
              await bridge.invoke('secret_set', {{ key: '{KEY}', value: {json.dumps(self.first)} }});
              sessionStorage.setItem('phase', 'restore');
              location.reload();
              return 'stored';
            }}
            let current;
            while ((current = await bridge.invoke('secret_get', {{ key: '{KEY}' }})) === {json.dumps(self.first)})
              await new Promise((r) => setTimeout(r, 50));
            // A marker of our own, so the file scan below provably covers where local storage goes.
            localStorage.setItem('quorvel-scan-marker', 'scan-marker-7f3a');
            const storage = {{}};
            for (let i = 0; i < localStorage.length; i++) storage[localStorage.key(i)] = localStorage.getItem(localStorage.key(i));
            return {{ current, storage, cookies: document.cookie }};"""
        c = Client(BINARY, script=script, env={"DBUS_SESSION_BUS_ADDRESS": self.keyring.address})
        try:
            xid = c.window()
            self.assertEqual(c.result(), "stored")
            out = c.result()
            renewed = out["current"]
            self.assertTrue(renewed, "the restore removed the token instead of renewing it")

            # The renewed session's first authorised call tells us its access token.
            deadline = time.monotonic() + WAIT
            while True:
                requests = json.loads(urllib.request.urlopen(self.origin + "/__test/requests", timeout=WAIT).read())
                access = sorted({r["headers"].get("authorization", "") for r in requests} - {""})
                if access or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            self.assertIn("/auth/refresh", [r["path"] for r in requests])
            self.assertTrue(access, "no call carried an access token")
            secrets = {"first refresh token": self.first, "renewed refresh token": renewed}
            for n, header in enumerate(access):
                secrets["access token %d" % n] = header.split(" ", 1)[-1]

            page = json.dumps(out["storage"]) + out["cookies"]
            for what, secret in secrets.items():
                self.assertNotIn(secret, page, what + " in local storage or cookies")

            # Every process of the machine, while the client runs.
            for pid in filter(str.isdigit, os.listdir("/proc")):
                for part in ("cmdline", "environ"):
                    try:
                        with open(f"/proc/{pid}/{part}", "rb") as f:
                            data = f.read()
                    except OSError:
                        continue
                    for what, secret in secrets.items():
                        self.assertNotIn(secret.encode(), data, f"{what} in /proc/{pid}/{part}")

            # A normal close, so the web processes write out whatever they keep.
            send_wm_delete(xid)
            self.assertEqual(c.proc.wait(timeout=WAIT), 0)
            c.wait_processes_gone()

            written, marker_seen = [], False
            for top in (c.home, c.runtime_dir):
                for dirpath, _, files in os.walk(top):
                    for name in files:
                        path = os.path.join(dirpath, name)
                        if path == c.env["QUORVEL_TEST_SCRIPT"] or os.path.islink(path):
                            continue  # the test's own script holds the first token
                        written.append(path)
                        with open(path, "rb") as f:
                            data = f.read()
                        marker_seen |= any(form in data for form in encodings("scan-marker-7f3a"))
                        for what, secret in secrets.items():
                            for form in encodings(secret):
                                self.assertNotIn(form, data, f"{what} in {path}")
            self.assertTrue(marker_seen, "the scan did not see the local storage files: " + repr(written))

            # Result lines echo what the test script itself returned, the renewed token included.
            own = [l for l in c.all_lines if not l.startswith("QUORVEL-TEST {")]
            output = "\n".join(own + c.stderr_text)
            for what, secret in secrets.items():
                self.assertNotIn(secret, output, what + " in the client's output")
        finally:
            c.cleanup()


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
