"""Runs the client under the current X display with private directories: the test program
(quorvel-test, see tests/native/README.md for its environment and lines), whose QUORVEL-TEST lines
it reads, or the shipped program, whose window it finds on the display. Waits are bounded only so
that a broken client fails a test instead of hanging it; no test asserts on speed."""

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
WINDOW = "QUORVEL-TEST-WINDOW "
RESULT = "QUORVEL-TEST {"
_END = object()  # the client closed its standard output


def private_dir(prefix):
    d = tempfile.mkdtemp(prefix=prefix)
    os.chmod(d, 0o700)
    return d


def fresh_env(home, runtime_dir, extra=None):
    """The environment of a client that keeps everything under `home` and `runtime_dir`, which
    are made (owner only) where missing; no script or address for the test program set."""
    xdg = {"XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
           "XDG_CONFIG_HOME": os.path.join(home, "config")}
    for d in (runtime_dir, home, *xdg.values()):
        os.makedirs(d, mode=0o700, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime_dir, **xdg)
    env.pop("QUORVEL_TEST_URL", None)
    env.pop("QUORVEL_TEST_SCRIPT", None)
    env.update(extra or {})
    return env


class Client:
    """One run of the client. `home` and `runtime_dir` default to new directories that cleanup()
    removes; given ones are left alone, so a later run can see what this one stored. `observed`:
    the binary is the test program, which prints QUORVEL-TEST lines and takes `script` and `url`;
    the shipped program prints nothing, and its window is looked up by its process."""

    def __init__(self, binary, args=(), script=None, url=None, home=None, runtime_dir=None, env=None, observed=True):
        assert observed or (script is None and url is None), "only the test program takes a script or an address"
        self.observed = observed
        self._owned = []
        if home is None:
            home = private_dir("quorvel-home-")
            self._owned.append(home)
        if runtime_dir is None:
            runtime_dir = private_dir("quorvel-run-")
            self._owned.append(runtime_dir)
        self.home, self.runtime_dir = home, runtime_dir
        self.env = fresh_env(home, runtime_dir, env)
        if url:
            self.env["QUORVEL_TEST_URL"] = url
        if script is not None:
            # Outside HOME, so scans of what the client wrote do not meet the test's own text.
            fd, path = tempfile.mkstemp(prefix="test-script-", suffix=".js", dir=runtime_dir)
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                f.write(script)
            self.env["QUORVEL_TEST_SCRIPT"] = path
        self.binary, self.args = binary, list(args)
        self.unclaimed = []  # lines read while waiting for another one
        self._stopped = False
        self._display_retries = 2
        self._spawn()

    def _spawn(self):
        self.lines = queue.Queue()
        self.all_lines, self.stderr_text = [], []
        self._xid = None
        # Its own process group, so stop() also reaches the web processes it starts.
        self.proc = subprocess.Popen([self.binary, *self.args], env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
        self._pumps = [threading.Thread(target=self._pump, args=(self.proc.stdout, True), daemon=True),
                       threading.Thread(target=self._pump, args=(self.proc.stderr, False), daemon=True)]
        for t in self._pumps:
            t.start()

    def _pump(self, stream, is_stdout):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if is_stdout:
                self.all_lines.append(line)
                self.lines.put(line)
            else:
                self.stderr_text.append(line)
        if is_stdout:
            self.lines.put(_END)

    def _display_refused(self, status):
        # A loaded X server sometimes turns a connection away; that is the machine, not the client,
        # and only counts before the client has printed anything.
        return (status == 101 and not self.all_lines and self._display_retries > 0
                and any("cannot open the display" in l for l in self.stderr_text))

    def _tail(self):
        return f"output: {self.all_lines[-20:]}, stderr: {self.stderr_text[-20:]}"

    def next_line(self, timeout, what="its next line"):
        """The next line of standard output, or None when none came within `timeout` seconds.
        Raises once the client has ended; one the display turned away is started again."""
        try:
            line = self.lines.get(timeout=max(0, timeout))
        except queue.Empty:
            return None
        if line is _END:
            status = self.proc.wait(timeout=WAIT)
            self._pumps[1].join(timeout=WAIT)
            if not self._display_refused(status):
                raise AssertionError(f"client ended with status {status} before {what}; {self._tail()}")
            self._display_retries -= 1
            for stream in (self.proc.stdout, self.proc.stderr):
                stream.close()
            self._spawn()
            return None
        if line.startswith(WINDOW):
            self._xid = line.split()[1]
        return line

    def wait_line(self, predicate, what):
        """The first line, read before or now, that `predicate` accepts; the others stay unclaimed."""
        for line in self.unclaimed:
            if predicate(line):
                self.unclaimed.remove(line)
                return line
        deadline = time.monotonic() + WAIT
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"client never printed {what}; {self._tail()}")
            line = self.next_line(left, what)
            if line is None:
                continue
            if predicate(line):
                return line
            self.unclaimed.append(line)

    def wait_for(self, prefix):
        """What follows `prefix` on the first line that starts with it."""
        line = self.wait_line(lambda l: l.startswith(prefix), "a %r line" % prefix)
        return line[len(prefix):].strip()

    def result(self):
        """The next result of the test script, as the value it returned; an error raises."""
        line = self.wait_line(lambda l: l.startswith(RESULT), "a test-script result")
        return script_value(line)

    def window(self):
        """The X id of the main window, once it is mapped: as the test program prints it, or as the
        display shows it for the shipped program."""
        if self._xid is None and self.observed:
            self.wait_line(lambda l: l.startswith(WINDOW), "its window")
        elif self._xid is None:
            # GTK's leader window is never shown, so the one visible window is the main window.
            found = search_windows(["--onlyvisible", "--pid", str(self.proc.pid)], self.env)
            if len(found) != 1:
                raise AssertionError(f"expected one window of the client, found {found}; {self._tail()}")
            self._xid = found[0]
        return self._xid

    def refused(self, uri_prefix):
        return self.wait_line(lambda l: l.startswith("QUORVEL-TEST-REFUSED " + uri_prefix),
                              "a refusal of " + uri_prefix)

    def alive(self):
        return self.proc.poll() is None

    def wait_exit(self):
        return self.proc.wait(timeout=WAIT)

    def wait_processes_gone(self, timeout=WAIT):
        """Waits until the web processes the client started have ended too: they finish writing what
        they keep (local storage) on their own, possibly after the client itself has exited."""
        deadline = time.monotonic() + timeout
        while any(self._in_group(pid) for pid in filter(str.isdigit, os.listdir("/proc"))):
            if time.monotonic() > deadline:
                raise AssertionError("the client's web processes are still running %d s after it ended" % timeout)
            time.sleep(0.02)

    def _in_group(self, pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            return False
        state, _, group = stat[stat.rindex(")") + 2:].split()[:3]
        return int(group) == self.proc.pid and state != "Z"

    def close(self):
        """Closes the window as a window manager's close button does; returns the exit status."""
        send_wm_delete(self.window())
        return self.wait_exit()

    def stop(self, grace=20):
        """Ends the client and whatever web processes it started: a SIGTERM, `grace` seconds, then
        SIGKILL. Only once: the group's number is free for reuse once its last member is gone."""
        if self._stopped:
            return
        self._stopped = True
        if grace and self.proc.poll() is None:
            self._signal_group(signal.SIGTERM)
            try:
                self.proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                pass
        # Web processes may outlive a killed client; while any is left the group is still ours.
        self._signal_group(signal.SIGKILL)
        self.proc.wait()

    def kill(self):
        self.stop(grace=0)

    def _signal_group(self, sig):
        try:
            os.killpg(self.proc.pid, sig)
        except ProcessLookupError:
            pass

    def cleanup(self):
        self.stop()
        for stream in (self.proc.stdout, self.proc.stderr):
            stream.close()
        for d in self._owned:
            shutil.rmtree(d, ignore_errors=True)


class PrivateKeyring:
    """A Secret Service of its own on a bus of its own, keeping its keyring files in a folder of its
    own: what a test stores there, or locks, no other client of the session can see or touch."""

    def __init__(self, tmp):
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             capture_output=True, text=True, timeout=WAIT, check=True).stdout.split()
        self.address, self.bus_pid = out[0], int(out[1])
        self.runtime = tempfile.mkdtemp(dir=tmp)
        os.chmod(self.runtime, 0o700)
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.address, "XDG_RUNTIME_DIR": self.runtime,
                    "XDG_DATA_HOME": os.path.join(self.runtime, "data")}
        self.daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       env=dict(os.environ, **self.env), text=True)
        self.daemon.stdin.write("quorvel-test")
        self.daemon.stdin.close()
        # It prints its control address once it serves.
        self.daemon.stdout.readline()

    def lock(self):
        subprocess.run(["dbus-send", "--session", "--dest=org.freedesktop.secrets", "--print-reply",
                        "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                        "array:objpath:/org/freedesktop/secrets/aliases/default"],
                       env=dict(os.environ, **self.env), check=True, capture_output=True, timeout=WAIT)

    def stop(self):
        self.daemon.terminate()
        self.daemon.wait(timeout=WAIT)
        self.daemon.stdout.close()
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


def script_value(line):
    """The value of a `QUORVEL-TEST {...}` line; a script that threw raises."""
    r = json.loads(line[len("QUORVEL-TEST "):])
    if not r["ok"]:
        raise AssertionError("test script failed: " + r["error"])
    return r["value"]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def search_windows(args, env=None, timeout=WAIT):
    """The ids `xdotool search ARGS` finds, once it finds any, or [] at the deadline. Asked again
    rather than with --sync: xdotool ends with a BadWindow error when a window it walks past goes
    away meanwhile, which other tests' windows on the same display do."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            found = subprocess.run(["xdotool", "search", *args], env=env, capture_output=True, text=True,
                                   timeout=max(1, deadline - time.monotonic())).stdout.split()
        except subprocess.TimeoutExpired:
            found = []
        if found or time.monotonic() >= deadline:
            return found
        time.sleep(0.05)


def send_wm_delete(xid):
    """What a window manager's close button does: a WM_DELETE_WINDOW client message, so the client
    shuts down normally and its web processes write out what they hold."""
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
    ev.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(dpy, int(xid), 0, 0, ctypes.byref(ev))
    x.XFlush(dpy)
    x.XCloseDisplay(dpy)
