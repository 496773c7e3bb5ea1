#!/usr/bin/env python3
"""Integration tests of the real `quorvel` binary under X (run by ctest inside scripts/with-session.sh).

Usage: shell_test.py <path to quorvel> <test name>
Each test gets its own HOME/XDG dirs so instances of different tests never meet.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from quorvel_client import WAIT as HANG, Client, fresh_env as client_env, send_wm_delete  # noqa: E402

BIN = None
APPS = []  # every client a test started, ended when the test is over


class App(Client):
    def __init__(self, env, args=(), script=None, url=None):
        super().__init__(BIN, args=args, script=script, url=url, home=env["HOME"],
                         runtime_dir=env["XDG_RUNTIME_DIR"], env=env)
        APPS.append(self)

    @property
    def seen(self):
        return self.unclaimed

    def xid(self):
        return int(self.window())


def fresh_env(tmp):
    return client_env(os.path.join(tmp, "home"), os.path.join(tmp, "run"), {"NO_AT_BRIDGE": "1"})


# --- X helpers -------------------------------------------------------------------------------

def xwininfo(xid):
    return subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True, check=True).stdout


def stacking():
    """Top-level windows of the root, bottom to top."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, check=True).stdout
    # xwininfo lists the children top first.
    return [int(m, 16) for m in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)][::-1]


def until(predicate, what):
    deadline = time.monotonic() + HANG
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError(what)
        time.sleep(0.05)


def viewable(xid):
    return "Map State: IsViewable" in xwininfo(xid)


READY = "return location.href;"

# --- tests -----------------------------------------------------------------------------------


def test_window_geometry_and_close(env):
    app = App(env, script=READY)
    xid = app.xid()
    app.result()
    info = xwininfo(xid)
    assert re.search(r"Width: 390\b", info) and re.search(r"Height: 690\b", info), info
    hints = subprocess.run(["xprop", "-id", str(xid), "WM_NORMAL_HINTS", "WM_NAME", "_NET_WM_NAME", "_NET_WM_ICON"],
                           capture_output=True, text=True, check=True).stdout
    assert "minimum size: 390 by 690" in hints and "maximum size: 390 by 690" in hints, hints
    assert "翎骁加速器" in hints, hints
    assert "_NET_WM_ICON(CARDINAL)" in hints, "window has no icon"
    send_wm_delete(xid)
    assert app.wait_exit() == 0


def test_second_launch_raises_first(env):
    first = App(env, args=["--first", "http://ignored.example/"], script=READY)
    xid = first.xid()
    assert first.result() == "app://localhost/", "arguments must not change what is loaded"
    cover = subprocess.Popen(["xmessage", "-name", "quorvel-cover", "-geometry", "800x900+0+0", "cover"], env=env)
    try:
        # Other tests may map windows on the same display meanwhile, so only the order of these
        # two windows counts, never the very top of the stack.
        found = subprocess.run(["xdotool", "search", "--sync", "--classname", "quorvel-cover"], env=env,
                               capture_output=True, text=True, timeout=HANG).stdout.split()
        cover_ids = {int(x) for x in found}

        def first_above_cover():
            order = stacking()
            tops = [order.index(c) for c in cover_ids if c in order]
            return xid in order and tops and order.index(xid) > max(tops)

        until(lambda: not first_above_cover(), "the covering window did not come on top")
        second = subprocess.run([BIN, "--second", "a b", "翎骁"], env=env, capture_output=True, text=True, timeout=HANG)
        assert second.returncode == 0, second
        assert "QUORVEL-TEST-WINDOW" not in second.stdout, "a second window was opened"
        first.wait_for("QUORVEL-TEST-SECOND-LAUNCH")
        until(first_above_cover, "the first window was not raised")

        # Without a window manager, unmapping is what minimising looks like from outside.
        subprocess.run(["xdotool", "windowunmap", str(xid)], check=True)
        until(lambda: not viewable(xid), "window did not unmap")
        second = subprocess.run([BIN], env=env, capture_output=True, text=True, timeout=HANG)
        assert second.returncode == 0
        first.wait_for("QUORVEL-TEST-SECOND-LAUNCH")
        until(lambda: viewable(xid), "the hidden window was not shown again")
        assert first.proc.poll() is None
    finally:
        cover.kill()
        cover.wait()
    send_wm_delete(xid)
    assert first.wait_exit() == 0


def test_stale_lock_does_not_block_start(env):
    app = App(env, script=READY)
    app.xid()
    app.proc.kill()
    app.proc.wait()
    assert os.path.exists(os.path.join(env["XDG_RUNTIME_DIR"], "com.quorvelx.app-sic"))
    again = App(env, script=READY)
    xid = again.xid()
    assert again.result() == "app://localhost/"
    send_wm_delete(xid)
    assert again.wait_exit() == 0


def test_local_storage_survives_restart(env):
    script = """
      const before = localStorage.getItem('quorvel.test');
      localStorage.setItem('quorvel.test', 'kept-' + (before ?? 'first'));
      return before;"""
    app = App(env, script=script)
    xid = app.xid()
    assert app.result() is None
    send_wm_delete(xid)
    assert app.wait_exit() == 0
    app = App(env, script=script)
    xid = app.xid()
    assert app.result() == "kept-first"
    send_wm_delete(xid)
    assert app.wait_exit() == 0


CSP_SCRIPT = """
  const res = await fetch('/');
  const csp = res.headers.get('content-security-policy');
  const scriptUrl = document.querySelector('script[type=module]').src;
  const js = await fetch(scriptUrl);
  const digest = await crypto.subtle.digest('SHA-256', await js.arrayBuffer());
  const hash = btoa(String.fromCharCode(...new Uint8Array(digest)));
  const css = await fetch(document.querySelector('link[rel=stylesheet]').href);
  const violations = [];
  document.addEventListener('securitypolicyviolation', e => violations.push(e.violatedDirective));
  window.__inlineRan = false;
  const s = document.createElement('script');
  s.textContent = 'window.__inlineRan = true';
  document.head.appendChild(s);
  await new Promise(r => setTimeout(r, 200));
  return { csp, hash, jsType: js.headers.get('content-type'), jsCsp: js.headers.get('content-security-policy'),
           cssType: css.headers.get('content-type'),
           mounted: document.getElementById('root').childElementCount > 0,
           inlineRan: window.__inlineRan, violations };
"""


def test_policy_header_and_script_hash(env):
    app = App(env, script=CSP_SCRIPT)
    xid = app.xid()
    r = app.result()
    expected = ("default-src 'self'; script-src 'self' 'sha256-%s'; style-src 'self' 'unsafe-inline'; "
                "img-src 'self' data:; connect-src 'self' http://127.0.0.1:3001 ipc: https:") % r["hash"]
    assert r["csp"] == expected, r
    assert r["jsType"] == "text/javascript" and r["jsCsp"] is None and r["cssType"] == "text/css", r
    assert r["mounted"], "the module script did not run under the policy"
    assert r["inlineRan"] is False, r
    send_wm_delete(xid)
    assert app.wait_exit() == 0


def test_outside_navigation_refused(env):
    app = App(env, url="http://example.invalid/start")
    assert app.wait_for("QUORVEL-TEST-REFUSED") == "http://example.invalid/start"
    app.kill()

    # The dev API origin may be fetched (connect-src) but never navigated to. A foreign frame
    # is already stopped by the page policy; the shell refuses it too if it ever gets that far.
    script = """
      if (location.href !== 'app://localhost/') return 'left: ' + location.href;
      const blocked = new Promise(r => document.addEventListener('securitypolicyviolation', e => r(e.blockedURI)));
      const f = document.createElement('iframe');
      f.src = 'https://example.invalid/frame';
      document.body.appendChild(f);
      const frame = await blocked;
      location.href = 'http://127.0.0.1:3001/away';
      return frame;"""
    app = App(env, script=script)
    xid = app.xid()
    assert app.result().startswith("https://example.invalid"), "the foreign frame was not stopped"
    assert app.wait_for("QUORVEL-TEST-REFUSED") == "http://127.0.0.1:3001/away"
    assert not any(l.startswith("QUORVEL-TEST ") for l in app.seen), "the page was left"
    send_wm_delete(xid)
    assert app.wait_exit() == 0
    assert not any(l.startswith("QUORVEL-TEST ") for l in app.seen), "the page was left"


def main():
    global BIN
    BIN, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not os.environ.get("DISPLAY"):
        print("no DISPLAY: run under scripts/with-session.sh")
        return 77
    tmp = tempfile.mkdtemp(prefix="quorvel-shell-")
    try:
        globals()["test_" + name](fresh_env(tmp))
        print("ok", name)
        return 0
    finally:
        for app in APPS:
            app.cleanup()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
