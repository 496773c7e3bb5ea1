#!/usr/bin/env python3
"""The single-instance channel against hostile senders: records from another user, malformed
records and stale leftovers of a killed first instance.
Usage: test_instance_channel.py <quorvel-test>"""

import fcntl
import os
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from quorvel_client import Client, private_dir  # noqa: E402

BINARY = None
ID = "com.quorvelx.app"
TAG, LEGACY_TAG = 1543, 1542
LIMIT = 256 * 1024

SECOND = "QUORVEL-TEST-SECOND-LAUNCH"

# Opens up to N connections to the socket, one after another, until one is not taken within a few
# seconds; says how many it holds and holds them until its standard input closes.
HOLDER = """
import resource, signal, socket, sys
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
def give_up(*_):
    raise TimeoutError
signal.signal(signal.SIGALRM, give_up)
held = []
for _ in range(int(sys.argv[2])):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    # Blocking: a Unix socket refuses a non-blocking connect whenever the queue is full for a moment.
    signal.alarm(5)
    try:
        s.connect(sys.argv[1])
    except (OSError, TimeoutError):
        s.close()
        break
    finally:
        signal.alarm(0)
    held.append(s)
print("holding", len(held), flush=True)
sys.stdin.read()
"""


def frame(payload, tag=TAG, length=None):
    return struct.pack("<II", tag, len(payload) if length is None else length) + payload


def send(path, data, close=True):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    s.sendall(data)
    if close:
        s.close()
    return s


class InstanceChannel(unittest.TestCase):
    def setUp(self):
        self.client = Client(BINARY)
        self.client.window()
        self.socket = os.path.join(self.client.runtime_dir, ID + "-sic")
        self.handled = 0

    def tearDown(self):
        self.client.cleanup()

    def control(self):
        """A well-formed record from our own user; its hand-off line also proves that everything
        sent before it on other connections has been taken off the socket."""
        send(self.socket, frame(b"/tmp\0/usr/bin/quorvel\0--control"))
        self.handled += 1
        self.client.wait_line(lambda l: l == SECOND, "the hand-off of a good record")

    def assert_only_controls_handled(self):
        self.control()
        count = sum(1 for l in self.client.all_lines if l == SECOND)
        self.assertEqual(count, self.handled, "a bad record was handed to the running instance")
        self.assertTrue(self.client.alive())

    def test_malformed_records_are_dropped(self):
        good = b"/tmp\0/usr/bin/quorvel"
        bad = {
            "garbage": os.urandom(64),
            "empty connection": b"",
            "half a header": b"\x07\x06\x00",
            "unknown tag": frame(good, tag=1544),
            "tag 0": frame(good, tag=0),
        }
        for name, data in bad.items():
            with self.subTest(name):
                send(self.socket, data)
                self.control()
        self.assert_only_controls_handled()
        # The page was never reloaded or replaced by any of it.
        self.assertEqual([l for l in self.client.all_lines if l.startswith("QUORVEL-TEST {")], [])

    def test_odd_records_of_a_known_kind_still_raise_the_window(self):
        # Whatever a launch of ours managed to send is a launch: text that is not UTF-8 is read
        # lossily, more than the limit is cut, and a record cut short counts with what arrived.
        good = b"/tmp\0/usr/bin/quorvel"
        odd = {
            "legacy": frame(b"/tmp|/usr/bin/quorvel|a b\0ignored", tag=LEGACY_TAG),
            "largest": frame(b"/" + b"a" * (LIMIT - 1)),
            "not UTF-8": frame(b"/tmp\0\xff\xfe\xc0\xaf"),
            "legacy not UTF-8": frame(b"/tmp|\xed\xa0\x80", tag=LEGACY_TAG),
            "header only": struct.pack("<II", TAG, 10),
            "truncated": frame(good, length=len(good) + 50),
            "longer than declared": frame(good, length=4),
            "two records in one": frame(good) + frame(good),
            "oversized declared": struct.pack("<II", TAG, 0xFFFFFFFF) + b"x" * 1024,
            "oversized": frame(b"a" * (LIMIT + 1)),
            "oversized stream": frame(b"a" * 16, length=16) + b"b" * (LIMIT + 4096),
        }
        for name, data in odd.items():
            with self.subTest(name):
                try:
                    send(self.socket, data)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the instance may hang up once it has read all it keeps
                self.handled += 1
                self.client.wait_line(lambda l: l == SECOND, "the hand-off of the %s record" % name)
        self.assert_only_controls_handled()

    def test_an_idle_sender_is_hung_up_and_blocks_nobody(self):
        for opening in (b"", b"\x07\x06"):
            with self.subTest(opening=opening):
                idle = send(self.socket, opening, close=False)
                try:
                    launch = subprocess.run([BINARY, "--genuine"], env=self.client.env, capture_output=True, timeout=60)
                    self.assertEqual(launch.returncode, 0)
                    self.handled += 1
                    self.client.wait_line(lambda l: l == SECOND, "the hand-off of a genuine launch")
                    # The instance gives up on the silent peer by itself.
                    idle.settimeout(60)
                    self.assertEqual(idle.recv(16), b"", "the idle connection was never closed")
                finally:
                    idle.close()
        self.assert_only_controls_handled()

    def test_a_thousand_held_connections_do_not_hold_up_a_launch(self):
        # A descriptor limit that a thousand connections exceed (desktops often give 1024 in all).
        self.client.cleanup()
        self.client = Client("/usr/bin/prlimit", args=["--nofile=512:512", BINARY])
        self.client.window()
        self.socket = os.path.join(self.client.runtime_dir, ID + "-sic")
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, self.socket, "1000"], stdout=subprocess.PIPE,
                                  stdin=subprocess.PIPE, text=True)
        try:
            self.assertTrue(holder.stdout.readline().startswith("holding"))
            started = time.monotonic()
            launch = subprocess.run([BINARY, "--genuine"], env=self.client.env, capture_output=True, timeout=60)
            self.assertEqual(launch.returncode, 0)
            self.handled += 1
            self.client.wait_line(lambda l: l == SECOND, "the hand-off of a genuine launch")
            took = time.monotonic() - started
            # Held up, a launch waits out its 10 s send deadline (or hangs); the bound stays below that
            # with room for a loaded machine. How fast it really is belongs to measurement (~0.5 s).
            self.assertLess(took, 8.0, "the launch waited %.2f s behind the held connections" % took)
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
            holder.stdout.close()
        self.assert_only_controls_handled()

    def test_record_from_another_user_is_refused(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to send as another user")
        sender = ("import socket,struct,sys\n"
                  "p=b'/tmp\\0/usr/bin/quorvel\\0--intruder'\n"
                  "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM)\n"
                  "try:\n s.connect(sys.argv[1])\nexcept OSError as e:\n print('refused',e.errno); sys.exit(0)\n"
                  "try:\n s.sendall(struct.pack('<II',1543,len(p))+p)\nexcept OSError:\n pass\n"
                  "s.close(); print('connected')\n")

        def as_nobody():
            r = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                "/usr/bin/python3", "-c", sender, self.socket],
                               capture_output=True, text=True, timeout=60, cwd="/")
            self.assertEqual(r.returncode, 0, r.stderr)
            return r.stdout.strip()

        # As set up, another user cannot even reach the socket.
        self.assertEqual(stat.S_IMODE(os.stat(self.client.runtime_dir).st_mode), 0o700)
        self.assertTrue(as_nobody().startswith("refused"))
        # With the directory and socket opened up, the instance's own check of the peer refuses it.
        os.chmod(self.client.runtime_dir, 0o711)
        os.chmod(self.socket, 0o777)
        # It may hang up before the record is even written; either way nothing may be handed over.
        self.assertEqual(as_nobody(), "connected")
        self.assert_only_controls_handled()


class StaleLeftovers(unittest.TestCase):
    def test_killed_first_instance_does_not_stop_the_next_start(self):
        first = Client(BINARY)
        try:
            first.window()
            sock = os.path.join(first.runtime_dir, ID + "-sic")
            os.kill(first.proc.pid, signal.SIGKILL)
            first.stop()
            self.assertTrue(os.path.exists(sock), "the killed instance should leave its socket behind")

            second = Client(BINARY, runtime_dir=first.runtime_dir)
            try:
                second.window()
                # The new instance owns the channel: a further launch hands over to it and exits 0.
                env = dict(second.env)
                third = subprocess.run([BINARY, "--third"], env=env, capture_output=True, timeout=60)
                self.assertEqual(third.returncode, 0)
                second.wait_line(lambda l: l == SECOND, "the hand-off from the third launch")
                self.assertTrue(second.alive())
            finally:
                second.stop()
                for stream in (second.proc.stdout, second.proc.stderr):
                    stream.close()
        finally:
            first.cleanup()


class RuntimeDirectory(unittest.TestCase):
    """A runtime directory that others may enter or that is not ours is not used; the private
    folder under /tmp takes its place."""

    FALLBACK = "/tmp/quorvel-%d" % os.getuid()

    def fallback_free(self):
        lock = os.path.join(self.FALLBACK, ID + "-sim")
        if not os.path.exists(lock):
            return True
        fd = os.open(lock, os.O_RDWR)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
        finally:
            os.close(fd)

    def test_unsafe_runtime_directory_is_not_used(self):
        cases = [("open to others", 0o755, None)]
        if os.geteuid() == 0:
            cases.append(("owned by another user", 0o700, "nobody"))
        for name, mode, owner in cases:
            with self.subTest(name):
                if not self.fallback_free():
                    self.skipTest("another instance runs from " + self.FALLBACK)
                bad = private_dir("quorvel-bad-run-")
                try:
                    os.chmod(bad, mode)
                    if owner:
                        import pwd
                        os.chown(bad, pwd.getpwnam(owner).pw_uid, -1)
                    client = Client(BINARY, runtime_dir=bad)
                    try:
                        client.window()
                        self.assertEqual(os.listdir(bad), [], "the client used the unsafe directory")
                        self.assertTrue(os.path.exists(os.path.join(self.FALLBACK, ID + "-sic")))
                        launch = subprocess.run([BINARY], env=client.env, capture_output=True, timeout=60)
                        self.assertEqual(launch.returncode, 0)
                        client.wait_line(lambda l: l == SECOND, "the hand-off through the private folder")
                    finally:
                        client.cleanup()
                finally:
                    subprocess.run(["rm", "-rf", bad])


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
