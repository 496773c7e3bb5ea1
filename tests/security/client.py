"""Runs the test build of the client under the current X display with private directories, and
reads its QUORVEL-TEST lines. Waits are bounded only so that a broken client fails the test
instead of hanging it; no test asserts on speed."""

import ctypes
import json
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time

WAIT = 60  # seconds before a missing line counts as a failure


class Client:
    def __init__(self, binary, url=None, script=None, home=None, runtime_dir=None, env=None):
        self.home = home or tempfile.mkdtemp(prefix="quorvel-sec-home-")
        self.runtime_dir = runtime_dir or make_runtime_dir()
        e = dict(os.environ)
        e.update(
            HOME=self.home,
            XDG_RUNTIME_DIR=self.runtime_dir,
            XDG_DATA_HOME=os.path.join(self.home, "data"),
            XDG_CACHE_HOME=os.path.join(self.home, "cache"),
            XDG_CONFIG_HOME=os.path.join(self.home, "config"),
        )
        e.pop("QUORVEL_TEST_URL", None)
        e.pop("QUORVEL_TEST_SCRIPT", None)
        if url:
            e["QUORVEL_TEST_URL"] = url
        if script is not None:
            path = os.path.join(self.home, "test-script.js")
            with open(path, "w", encoding="utf-8") as f:
                f.write(script)
            e["QUORVEL_TEST_SCRIPT"] = path
        if env:
            e.update(env)
        self.env = e
        self.binary = binary
        self.unclaimed = []  # lines read while waiting for another one
        self.all_lines = []
        self._stopped = False
        self._display_retries = 2
        self._spawn()

    def _spawn(self):
        self.lines = queue.Queue()
        self.stderr_text = []
        self.proc = subprocess.Popen(
            [self.binary], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True
        )
        self._pumps = [threading.Thread(target=self._pump, args=(self.proc.stdout, True), daemon=True),
                       threading.Thread(target=self._pump, args=(self.proc.stderr, False), daemon=True)]
        for t in self._pumps:
            t.start()

    def _display_refused(self, status):
        # A loaded X server sometimes turns a connection away; that is the machine, not the client,
        # and only counts before the client has printed anything.
        return (status == 101 and not self.all_lines and self._display_retries > 0
                and any("cannot open the display" in l for l in self.stderr_text))

    def _pump(self, stream, is_stdout):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if is_stdout:
                self.all_lines.append(line)
                self.lines.put(line)
            else:
                self.stderr_text.append(line)
        if is_stdout:
            self.lines.put(None)

    def wait_line(self, predicate, what):
        for line in self.unclaimed:
            if predicate(line):
                self.unclaimed.remove(line)
                return line
        deadline = time.monotonic() + WAIT
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"client never printed {what}; output: {self.all_lines[-20:]}, "
                                     f"stderr: {self.stderr_text[-20:]}")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                status = self.proc.wait(timeout=WAIT)
                self._pumps[1].join(timeout=WAIT)
                if self._display_refused(status):
                    self._display_retries -= 1
                    for stream in (self.proc.stdout, self.proc.stderr):
                        stream.close()
                    self._spawn()
                    continue
                raise AssertionError(f"client ended with status {status} before {what}; "
                                     f"output: {self.all_lines[-20:]}, stderr: {self.stderr_text[-20:]}")
            if predicate(line):
                return line
            self.unclaimed.append(line)

    def result(self):
        """The next result of the test script, as the value it returned; an error raises."""
        line = self.wait_line(lambda l: l.startswith("QUORVEL-TEST {"), "a test-script result")
        r = json.loads(line[len("QUORVEL-TEST "):])
        if not r["ok"]:
            raise AssertionError("test script failed: " + r["error"])
        return r["value"]

    def window(self):
        return self.wait_line(lambda l: l.startswith("QUORVEL-TEST-WINDOW "), "its window").split()[1]

    def refused(self, uri_prefix):
        return self.wait_line(lambda l: l.startswith("QUORVEL-TEST-REFUSED " + uri_prefix),
                              "a refusal of " + uri_prefix)

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        """Ends the client and whatever web processes it started. Only once: the group's number is
        free for reuse once its last member is gone."""
        if self._stopped:
            return
        self._stopped = True
        if self.proc.poll() is None:
            self._signal_group(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                pass
        # Web processes may outlive a killed client; while any is left the group is still ours.
        self._signal_group(signal.SIGKILL)
        self.proc.wait()

    def _signal_group(self, sig):
        try:
            os.killpg(self.proc.pid, sig)
        except ProcessLookupError:
            pass

    def cleanup(self):
        self.stop()
        for stream in (self.proc.stdout, self.proc.stderr):
            stream.close()
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)


def make_runtime_dir():
    d = tempfile.mkdtemp(prefix="quorvel-sec-run-")
    os.chmod(d, 0o700)
    return d


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(xid):
    """Closes the window the way a window manager's close button does (WM_DELETE_WINDOW), so the
    client shuts down normally and its web processes write out what they hold."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(None)
    assert dpy, "cannot open the X display"
    ev = _XEvent()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = int(xid)
    ev.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(dpy, int(xid), 0, 0, ctypes.byref(ev))
    x.XFlush(dpy)
    x.XCloseDisplay(dpy)
