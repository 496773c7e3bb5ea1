#!/usr/bin/env python3
"""The Windows setup program under wine: silent install and uninstall, its registry entries, the
Start-menu shortcut, the WebView2 runtime step, and what install, upgrade and uninstall do with a
running client.

Usage (inside a wine prefix brought up by tests/windows/wine-env.sh, in a private network
namespace because the download case serves a file on a fixed loopback port):
  windows_setup_test.py SETUP_WITH_LOCAL_BOOTSTRAPPER SETUP_THAT_DOWNLOADS FAKE_BOOTSTRAPPER PORT CRED_TOOL STANDIN
                        TRUST_ROOT SIGNED_DIR
The first setup carries the fake bootstrapper; the second fetches it from
http://127.0.0.1:PORT/MicrosoftEdgeWebview2Setup.exe. SIGNED_DIR holds signed copies of the fake
and their test root and revocation list (packaging/tests/make-test-signatures.sh).
"""
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SETUP, SETUP_DOWNLOAD, FAKE, PORT, CRED_TOOL, STANDIN, TRUST_ROOT, SIGNED = (
    sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6], sys.argv[7], sys.argv[8])
del sys.argv[1:9]

APP_ID = "com.quorvelx.app"
PRODUCT = "翎骁加速器"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + APP_ID
CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_KEYS = {
    "per-machine": r"HKLM\SOFTWARE\WOW6432Node" + "\\" + CLIENT,
    "per-user": r"HKCU\Software" + "\\" + CLIENT,
}
WAIT = 120


def wine(*args, env=None, check=True):
    run_env = dict(os.environ, **(env or {}))
    # Output to a file, not a pipe: a wine process started on the way (the desktop, a copy of the
    # uninstaller) inherits it and would hold a pipe open long after the command has ended.
    with tempfile.TemporaryFile() as out_file, tempfile.TemporaryFile() as err_file:
        p = subprocess.run(["timeout", str(WAIT), "wine", *args], env=run_env, stdin=subprocess.DEVNULL,
                           stdout=out_file, stderr=err_file)
        out_file.seek(0)
        err_file.seek(0)
        out = out_file.read().decode("utf-8", "replace").replace("\r", "")
        err = err_file.read().decode("utf-8", "replace")
    if check and p.returncode != 0:
        raise AssertionError(f"wine {' '.join(args)} exited {p.returncode}: {out}{err}")
    return p.returncode, out


def windows_path(path):
    with tempfile.TemporaryFile() as out_file:
        subprocess.run(["timeout", str(WAIT), "winepath", "-w", path], stdout=out_file, check=True)
        out_file.seek(0)
        return out_file.read().decode().strip()


def unix_path(windows_path):
    with tempfile.TemporaryFile() as out_file:
        subprocess.run(["timeout", str(WAIT), "winepath", "-u", windows_path], stdout=out_file, check=True)
        out_file.seek(0)
        return out_file.read().decode().strip()


@functools.cache
def known_folder(variable):
    _, out = wine("cmd", "/c", f"echo %{variable}%")
    return unix_path(out.strip())


def reg_value(key, name):
    """A value as `reg export` writes it ("text" unquoted, dword:0000000n); None when missing.
    The export file is UTF-16, so names in Chinese survive, unlike reg query's console output."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "key.reg")
        if wine("reg", "export", key, "Z:" + path.replace("/", "\\"), "/y", check=False)[0] != 0:
            return None
        with open(path, "rb") as f:
            text = f.read().decode("utf-16")
    prefix = f'"{name}"='
    for line in text.splitlines():
        if line.startswith(prefix):
            value = line[len(prefix):]
            return value[1:-1].replace("\\\\", "\\").replace('\\"', '"') if value.startswith('"') else value
    return None


def reg_key_exists(key):
    return wine("reg", "query", key, check=False)[0] == 0


def wait_until(condition, what):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.3)
    raise AssertionError(f"timed out waiting until {what}")


class SetupTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quorvel-setup-")
        self.log = os.path.join(self.tmp, "bootstrapper.log")
        self.install_dir = os.path.join(known_folder("LOCALAPPDATA"), "Programs", PRODUCT)
        self.shortcut = os.path.join(known_folder("APPDATA"), "Microsoft", "Windows", "Start Menu", "Programs",
                                     PRODUCT + ".lnk")
        self.user_data = os.path.join(known_folder("LOCALAPPDATA"), APP_ID)
        self.addCleanup(self.uninstall_quietly)

    def fake_env(self, status=0):
        return {"QUORVEL_FAKE_BOOTSTRAPPER_LOG": "Z:" + self.log.replace("/", "\\"),
                "QUORVEL_FAKE_BOOTSTRAPPER_STATUS": str(status)}

    def bootstrapper_calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return [line.strip() for line in f if line.strip()]

    def install(self, setup=SETUP, status=0):
        code, out = wine(setup, "/S", env=self.fake_env(status), check=False)
        self.assertEqual(code, 0, out)

    def uninstall(self, *options, complete=True):
        """Uninstalls and checks that everything went; complete=False runs the uninstaller in
        place ("_?=", so that wine waits for it) and returns its exit status."""
        uninstaller = os.path.join(self.install_dir, "uninstall.exe")
        if not complete:
            return wine(uninstaller, "/S", *options, "_?=" + windows_path(self.install_dir), check=False)[0]
        # It hands over to a copy of itself in the temp folder and returns at once.
        wine(uninstaller, "/S", *options)
        wait_until(lambda: not os.path.exists(self.install_dir) and not reg_key_exists(UNINSTALL_KEY),
                   "the uninstaller has finished")
        return 0

    def uninstall_quietly(self):
        if os.path.exists(os.path.join(self.install_dir, "uninstall.exe")):
            try:
                self.uninstall()
            except AssertionError:
                pass  # the test has already failed

    def start_client(self, exe, close="1500", **env):
        """The stand-in client, running until it is closed; returns a function giving its events."""
        log = os.path.join(self.tmp, f"client-{len(os.listdir(self.tmp))}.log")
        run_env = dict(os.environ, QUORVEL_STANDIN_LOG="Z:" + log.replace("/", "\\"),
                       QUORVEL_STANDIN_CLOSE_MS=close, **env)
        p = subprocess.Popen(["wine", exe], env=run_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)

        def stop():
            if p.poll() is None:
                p.kill()
                p.wait()
        self.addCleanup(stop)

        def events():
            if not os.path.exists(log):
                return []
            with open(log) as f:
                return [line.split()[0] for line in f]
        wait_until(lambda: {"started", "failed"} & set(events()), "the stand-in client runs")
        self.assertIn("started", events())
        return p, events, stop

    def installed(self, name):
        with open(os.path.join(self.install_dir, name), "rb") as f:
            return f.read()

    def test_install_without_runtime_runs_the_bootstrapper_and_uninstall_removes_everything(self):
        self.install()
        self.assertEqual(sorted(os.listdir(self.install_dir)), ["WebView2Loader.dll", "quorvel.exe", "uninstall.exe"])
        with open(self.shortcut, "rb") as f:
            self.assertIn("quorvel.exe".encode("utf-16-le"), f.read(), "the shortcut starts the client")
        expected = {
            "DisplayName": PRODUCT,
            "DisplayVersion": "0.1.1",
            "Publisher": "quorvelx",
            "NoModify": "dword:00000001",
        }
        for name, value in expected.items():
            self.assertEqual(reg_value(UNINSTALL_KEY, name), value, name)
        self.assertTrue(reg_value(UNINSTALL_KEY, "DisplayIcon").endswith(r"\quorvel.exe,0"))
        self.assertTrue(reg_value(UNINSTALL_KEY, "UninstallString").endswith('uninstall.exe"'))
        calls = self.bootstrapper_calls()
        self.assertEqual(len(calls), 1, calls)
        self.assertTrue(calls[0].endswith('" /silent /install'), calls[0])
        # From before its check until it has started, nobody can write, rename or delete the file.
        self.assertTrue(calls[0].startswith("locked "), calls[0])

        # What the client made for itself belongs to the user and outlives the program.
        os.makedirs(os.path.join(self.user_data, "EBWebView"), exist_ok=True)
        wine(CRED_TOOL, "store-secret")
        self.uninstall()
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertFalse(os.path.exists(self.install_dir))
        self.assertFalse(reg_key_exists(UNINSTALL_KEY))
        self.assertTrue(os.path.isdir(os.path.join(self.user_data, "EBWebView")))

        # Asked to, the uninstaller takes the settings and the remembered sign-in too.
        self.install()
        self.assertEqual(wine(CRED_TOOL, "has-secret", check=False)[0], 0)
        self.uninstall("/PURGE")
        self.assertFalse(os.path.exists(self.user_data))
        self.install()
        self.assertNotEqual(wine(CRED_TOOL, "has-secret", check=False)[0], 0,
                            "the remembered sign-in was deleted")

    def test_upgrade_and_uninstall_close_the_running_client_before_touching_files(self):
        self.install()
        with open(STANDIN, "rb") as f:
            standin = f.read()
        client = os.path.join(self.install_dir, "quorvel.exe")
        # The installed client stands in for an older version, running from the install folder and
        # taking a while to finish its work once asked to close.
        shutil.copy(STANDIN, client)
        p, events, _ = self.start_client(client, close="2500")
        self.install()
        self.assertEqual(events(), ["started", "close", "exit"])
        self.assertIsNotNone(p.poll())
        self.assertNotEqual(self.installed("quorvel.exe"), standin, "the new version was written")
        self.assertEqual(reg_value(UNINSTALL_KEY, "DisplayVersion"), "0.1.1")

        shutil.copy(STANDIN, client)
        p, events, _ = self.start_client(client, close="2500")
        self.uninstall()
        self.assertEqual(events(), ["started", "close", "exit"])
        self.assertFalse(os.path.exists(self.shortcut))

    def test_a_client_that_does_not_close_leaves_everything_as_it_was(self):
        self.install()
        with open(STANDIN, "rb") as f:
            standin = f.read()
        client = os.path.join(self.install_dir, "quorvel.exe")
        shutil.copy(STANDIN, client)
        p, events, stop = self.start_client(client, close="never")
        # Silent, the answer to "still running: retry or cancel" is cancel: status 2, nothing changed.
        code, out = wine(SETUP, "/S", env=self.fake_env(), check=False)
        self.assertEqual(code, 2, out)
        self.assertIsNone(p.poll())
        self.assertEqual(self.installed("quorvel.exe"), standin)
        self.assertEqual(self.uninstall(complete=False), 2)
        self.assertIsNone(p.poll())
        self.assertEqual(sorted(os.listdir(self.install_dir)), ["WebView2Loader.dll", "quorvel.exe", "uninstall.exe"])
        self.assertEqual(reg_value(UNINSTALL_KEY, "DisplayName"), PRODUCT)
        self.assertTrue(os.path.exists(self.shortcut))
        self.assertEqual(events().count("close"), 2, "each run asked once")
        stop()

        # A client with no window yet still holds its program file: that is waited for too.
        p, events, stop = self.start_client(STANDIN, QUORVEL_STANDIN_NO_WINDOW="1",
                                            QUORVEL_STANDIN_HOLD="Z:" + client.replace("/", "\\"))
        code, out = wine(SETUP, "/S", env=self.fake_env(), check=False)
        self.assertEqual(code, 2, out)
        self.assertEqual(self.installed("quorvel.exe"), standin)
        stop()

    def test_a_file_that_cannot_be_removed_keeps_the_uninstall_entry(self):
        self.install()
        loader = os.path.join(self.install_dir, "WebView2Loader.dll")
        _, _, stop = self.start_client(STANDIN, QUORVEL_STANDIN_NO_WINDOW="1",
                                       QUORVEL_STANDIN_HOLD="Z:" + loader.replace("/", "\\"))
        self.assertEqual(self.uninstall(complete=False), 2)
        self.assertEqual(sorted(os.listdir(self.install_dir)), ["WebView2Loader.dll", "uninstall.exe"])
        self.assertEqual(reg_value(UNINSTALL_KEY, "DisplayName"), PRODUCT, "the entry stays with the files")
        self.assertTrue(os.path.exists(self.shortcut))
        stop()
        self.uninstall()

    def test_runtime_found_in_a_documented_place_skips_the_bootstrapper(self):
        cases = [
            ("per-machine", "120.0.2210.91", False),
            ("per-user", "120.0.2210.91", False),
            ("per-user", "0.0.0.0", True),
            ("per-user", "", True),
        ]
        for where, version, runs in cases:
            with self.subTest(where=where, version=version):
                key = RUNTIME_KEYS[where]
                wine("reg", "add", key, "/v", "pv", "/d", version, "/f")
                try:
                    if os.path.exists(self.log):
                        os.remove(self.log)
                    self.install()
                    self.assertEqual(len(self.bootstrapper_calls()), 1 if runs else 0)
                    self.uninstall()
                finally:
                    wine("reg", "delete", key, "/f", check=False)

    def test_failed_bootstrapper_leaves_the_client_installed(self):
        self.install(status=5)
        self.assertEqual(len(self.bootstrapper_calls()), 1)
        self.assertTrue(os.path.exists(os.path.join(self.install_dir, "quorvel.exe")))
        self.assertEqual(reg_value(UNINSTALL_KEY, "DisplayVersion"), "0.1.1")

    def serve_bootstrapper(self, source):
        """Serves `source` as the bootstrapper, and the test revocation list; returns the requests."""
        served = os.path.join(self.tmp, "www")
        os.makedirs(served, exist_ok=True)
        shutil.copy(source, os.path.join(served, "MicrosoftEdgeWebview2Setup.exe"))
        shutil.copy(os.path.join(SIGNED, "test.crl"), served)
        if hasattr(self, "requests"):
            return self.requests
        self.requests = requests = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **kw):
                super().__init__(*a, directory=served, **kw)

            def log_message(self, *a):
                requests.append(self.path)

        server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return requests

    def test_downloaded_bootstrapper_without_a_valid_signature_is_not_run(self):
        requests = self.serve_bootstrapper(FAKE)
        self.install(SETUP_DOWNLOAD)
        self.assertIn("/MicrosoftEdgeWebview2Setup.exe", requests, "the setup fetched the bootstrapper")
        self.assertEqual(self.bootstrapper_calls(), [], "an unsigned download must not run")
        self.assertTrue(os.path.exists(os.path.join(self.install_dir, "quorvel.exe")))

    def test_downloaded_bootstrapper_runs_only_when_microsoft_signed_it(self):
        # A trusted root that calls itself Microsoft's stands in for Microsoft's roots here; what
        # wine shows is the rest: a trusted chain, every name in it, and the file held open.
        # Revocation it cannot show: wine's WinVerifyTrust fetches no revocation list, so
        # signed-revoked.exe would run here and is left to a Windows machine.
        wine(TRUST_ROOT, "Z:" + os.path.join(SIGNED, "root.der").replace("/", "\\"))
        cases = [
            ("signed-microsoft.exe", True),
            ("signed-other.exe", False),  # trusted, but not Microsoft's
        ]
        for name, runs in cases:
            with self.subTest(name):
                self.serve_bootstrapper(os.path.join(SIGNED, name))
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.install(SETUP_DOWNLOAD)
                calls = self.bootstrapper_calls()
                self.assertEqual(len(calls), 1 if runs else 0, calls)
                if runs:
                    self.assertTrue(calls[0].startswith("locked "), calls[0])
                self.uninstall()


if __name__ == "__main__":
    # QUORVEL_SETUP_TESTS="word ...": only the tests whose names hold one of the words.
    for word in os.environ.get("QUORVEL_SETUP_TESTS", "").split():
        sys.argv += ["-k", word]
    unittest.main(verbosity=2)
