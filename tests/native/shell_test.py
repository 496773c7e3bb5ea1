#!/usr/bin/env python3
"""Integration tests of the real programs under X (run by ctest inside scripts/with-session.sh): the
shipped `quorvel` where a test needs only its window, `quorvel-test` (the same shell with the
observer that prints QUORVEL-TEST lines and runs a page script) where it reads or steers the shell.

Usage: shell_test.py <path to quorvel> <path to quorvel-test> <test name>
Each test gets its own HOME/XDG dirs so instances of different tests never meet.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from quorvel_client import WAIT as HANG, Client, fresh_env as client_env, search_windows, send_wm_delete  # noqa: E402

RELEASE = None  # the shipped program
BIN = None  # the test program
APPS = []  # every client a test started, ended when the test is over


class App(Client):
    def __init__(self, env, args=(), script=None, url=None, binary=None):
        super().__init__(binary or BIN, args=args, script=script, url=url, home=env["HOME"],
                         runtime_dir=env["XDG_RUNTIME_DIR"], env=env, observed=binary is None)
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
    # The shipped program: found on the display by its process, as a person sees it.
    app = App(env, binary=RELEASE)
    xid = app.xid()
    info = xwininfo(xid)
    assert re.search(r"Width: 390\b", info) and re.search(r"Height: 690\b", info), info
    hints = subprocess.run(["xprop", "-id", str(xid), "WM_NORMAL_HINTS", "WM_NAME", "_NET_WM_NAME", "_NET_WM_ICON"],
                           capture_output=True, text=True, check=True).stdout
    assert "minimum size: 390 by 690" in hints and "maximum size: 390 by 690" in hints, hints
    assert "翎骁加速器" in hints, hints
    assert "_NET_WM_ICON(CARDINAL)" in hints, "window has no icon"
    send_wm_delete(xid)
    assert app.wait_exit() == 0


class Xvfb:
    """A private X server of one screen size and resolution, for the tests that need a small one."""

    def __init__(self, size, dpi):
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24", "-dpi", str(dpi),
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def test_window_fits_small_screens(env):
    # The fixed 390 x 690 is shortened to the screen's work area (width kept), in the units of the
    # scale GDK is told to use; the page's short-window layout then fills it, nothing below the edge.
    script = """
      for (let i = 0; i < 400 && !document.querySelector('.window'); i++) await new Promise(r => setTimeout(r, 25));
      const w = document.querySelector('.window');
      return { width: innerWidth, height: innerHeight, bottom: w ? w.getBoundingClientRect().bottom : -1 };"""
    cases = [
        # screen, dpi, GDK_SCALE, inner height in application pixels
        ("1024x600", 96, None, 600),
        ("1024x600", 144, None, 600),
        ("1280x1024", 96, "2", 512),
        ("1024x600", 96, "2", 300),
        ("1280x1024", 144, None, 690),
    ]
    for size, dpi, scale, height in cases:
        server = Xvfb(size, dpi)
        try:
            extra = {"DISPLAY": server.display}
            if scale:
                extra["GDK_SCALE"] = scale
            app = App(dict(env, **extra), script=script)
            xid = app.xid()
            page = app.result()
            label = (size, dpi, scale)
            factor = int(scale or 1)
            assert page == {"width": 390, "height": height, "bottom": height}, (label, page)
            info = subprocess.run(["xwininfo", "-id", str(xid)], env=dict(os.environ, **extra), capture_output=True,
                                  text=True, check=True).stdout
            assert re.search(r"Width: %d\b" % (390 * factor), info), (label, info)
            assert re.search(r"Height: %d\b" % (height * factor), info), (label, info)
            top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
            assert 0 <= top and top + height * factor <= int(size.split("x")[1]), (label, info)
        finally:
            for app in APPS:
                app.kill()
            server.stop()


def test_guard_failure_told_in_a_dialog(env):
    # A single-instance lock that cannot be taken (here its path is a folder; a runtime folder that
    # is not the user's own ends the same way) ends the start with status 101, and a desktop start,
    # which shows nobody standard error, shows the cause in a dialog until it is dismissed.
    os.makedirs(os.path.join(env["XDG_RUNTIME_DIR"], "com.quorvelx.app-sim"))
    proc = subprocess.Popen([RELEASE], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        found = search_windows(["--onlyvisible", "--pid", str(proc.pid)], env, HANG)
        assert proc.poll() is None, "the program ended without telling the user"
        assert found, "no dialog"
        xid = int(found[0])
        names = subprocess.run(["xprop", "-id", str(xid), "_NET_WM_NAME", "WM_WINDOW_TYPE"], capture_output=True,
                               text=True, check=True).stdout
        assert "翎骁加速器" in names, names
        send_wm_delete(xid)
        out, err = proc.communicate(timeout=HANG)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, 9)
            proc.wait()
    assert proc.returncode == 101, (proc.returncode, err)
    assert b"error while building the application: cannot open the instance lock: Is a directory" in err, err


def test_second_launch_raises_first(env):
    first = App(env, args=["--first", "http://ignored.example/"], script=READY)
    xid = first.xid()
    assert first.result() == "app://localhost/", "arguments must not change what is loaded"
    cover = subprocess.Popen(["xmessage", "-name", "quorvel-cover", "-geometry", "800x900+0+0", "cover"], env=env)
    try:
        # Other tests may map windows on the same display meanwhile, so only the order of these
        # two windows counts, never the very top of the stack.
        found = search_windows(["--classname", "quorvel-cover"], env, HANG)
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
    finally:
        cover.kill()
        cover.wait()

    # Without a window manager, unmapping is what minimising looks like from outside. Every launch
    # must bring the window back, whatever its directory and arguments hold.
    latin1_dir = os.path.join(env["HOME"].encode(), b"caf\xe9-r\xe9pertoire")
    os.makedirs(latin1_dir, exist_ok=True)
    big = ["x" * (100 * 1024)] * 3  # one argument may hold at most 128 KiB on Linux
    launches = [
        ("plain", [BIN], None),
        ("Latin-1 working directory", [BIN], latin1_dir),
        ("argument that is not UTF-8", [BIN.encode(), b"--name=\xff\xfe caf\xe9"], None),
        ("300 KiB of arguments", [BIN, *big], None),
    ]
    for name, argv, cwd in launches:
        subprocess.run(["xdotool", "windowunmap", str(xid)], check=True)
        until(lambda: not viewable(xid), "window did not unmap")
        second = subprocess.run(argv, env=env, cwd=cwd, capture_output=True, timeout=HANG)
        assert second.returncode == 0, (name, second)
        until(lambda: viewable(xid), "a second launch (%s) did not show the window again" % name)
        first.wait_for("QUORVEL-TEST-SECOND-LAUNCH")
    assert first.proc.poll() is None
    send_wm_delete(xid)
    assert first.wait_exit() == 0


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


def test_relative_data_dirs_ignored(env):
    # The XDG rule: a relative XDG_DATA_HOME or XDG_CACHE_HOME is ignored, so the page's storage goes
    # under HOME instead of below whatever folder the program was started from.
    start = os.path.join(env["HOME"], "..", "start")
    os.makedirs(start)
    os.chdir(start)
    env = dict(env, XDG_DATA_HOME="data-rel", XDG_CACHE_HOME="cache-rel")
    app = App(env, script="localStorage.setItem('quorvel.test', 'kept'); return null;")
    xid = app.xid()
    assert app.result() is None
    send_wm_delete(xid)
    assert app.wait_exit() == 0
    share, cache = os.path.join(env["HOME"], ".local", "share"), os.path.join(env["HOME"], ".cache")
    (ours,) = os.listdir(share)
    assert os.path.isdir(os.path.join(share, ours, "localstorage")), list(os.walk(share))
    assert os.listdir(cache) == [ours], list(os.walk(cache))
    # Other libraries in the process (the GL shader cache) do follow the relative folder; ours never do.
    below_start = [d for _, dirs, _ in os.walk(start) for d in dirs]
    assert ours not in below_start and "data-rel" not in below_start, below_start


def test_script_failure_reported(env):
    # A failing test script comes back as one JSON line, members in the documented order, whatever
    # its text holds: quotes, a backslash, control characters, non-ASCII.
    cases = [
        ({}, r"""throw new Error('say "hi" \\ \n\t翎\u0001 end');""", 'say "hi" \\ \n\t翎\x01 end'),
        ({"QUORVEL_TEST_SCRIPT": os.path.join(env["HOME"], "missing.js")}, None, "cannot read the test script"),
    ]
    for extra, script, text in cases:
        app = App(dict(env, **extra), script=script)
        line = app.wait_line(lambda l: l.startswith("QUORVEL-TEST {"), "a test-script result")
        assert line.startswith('QUORVEL-TEST {"ok":false,"error":'), line
        assert text in json.loads(line[len("QUORVEL-TEST "):])["error"], line
        app.kill()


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


def test_preference_written_just_before_close_survives(env):
    # Each start reads what the previous one wrote a moment before its window was closed.
    script = """
      const before = localStorage.getItem('accel.desktop.prefs');
      const n = before === null ? 0 : JSON.parse(before).closes + 1;
      localStorage.setItem('accel.desktop.prefs', JSON.stringify({ theme: n % 2 ? 'dark' : 'light', closes: n }));
      return before;"""
    expected = None
    for n in range(RESTARTS + 1):
        app = App(env, script=script)
        xid = app.xid()
        value = app.result()
        send_wm_delete(xid)  # at once: the write above is the page's last act
        assert app.wait_exit() == 0
        got = None if value is None else json.loads(value)["closes"]
        assert got == expected, "start %d found %r, the previous start wrote %r" % (n, got, expected)
        expected = n


RESTARTS = 50


def test_secret_calls_keep_their_order(env):
    # Calls fired without awaiting, as sign-in then sign-out does; the store ends as the last call left it.
    script = """
      const b = window.__QUORVEL_BRIDGE__;
      const key = 'quorvel-test.order';
      const round = async (setOnOdd, prefix) => {
        const calls = [];
        for (let i = 0; i < 200; i++)
          calls.push((i % 2 === 1) === setOnOdd ? b.invoke('secret_set', { key, value: prefix + i })
                                                : b.invoke('secret_delete', { key }));
        await Promise.all(calls);
        return b.invoke('secret_get', { key });
      };
      return { endsWithDelete: await round(false, 'a'), endsWithSet: await round(true, 'b') };"""
    app = App(env, script=script)
    xid = app.xid()
    out = app.result()
    assert out == {"endsWithDelete": None, "endsWithSet": "b199"}, out
    stored = subprocess.run(["secret-tool", "lookup", "key", "quorvel-test.order"], capture_output=True, text=True)
    assert stored.stdout == "b199", stored
    subprocess.run(["secret-tool", "clear", "key", "quorvel-test.order"])
    send_wm_delete(xid)
    assert app.wait_exit() == 0


def test_bridge_under_load(env):
    # Thousands of calls in flight at once; the sanitizer build reports any fault on stderr and the
    # debug build asserts that the web view's objects are released on the main thread.
    script = """
      const b = window.__QUORVEL_BRIDGE__;
      const calls = [];
      for (let i = 0; i < 3000; i++) {
        const p = i % 3 === 0 ? b.invoke('secret_get', { key: 'quorvel-test.load' })
                : i % 3 === 1 ? b.invoke('no_such_command', { i })
                : b.invoke('plugin:opener|open_url', { url: 'file:///' + i });
        calls.push(p.then(() => 'ok', (e) => e.message));
      }
      const settled = await Promise.all(calls);
      return { count: settled.length, resolved: settled.filter((s) => s === 'ok').length };"""
    app = App(env, script=script)
    xid = app.xid()
    assert app.result() == {"count": 3000, "resolved": 1000}
    send_wm_delete(xid)
    assert app.wait_exit() == 0
    faults = [l for l in app.stderr_text if "Sanitizer" in l or "runtime error" in l or "assertion" in l.lower()]
    assert not faults, "\n".join(app.stderr_text[-40:])


def main():
    global RELEASE, BIN
    RELEASE, BIN, name = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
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
