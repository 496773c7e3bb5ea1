#!/usr/bin/env python3
"""The real client end to end: the test program (quorvel-test) under the current X display, the real
Secret Service of the session and the local account service over HTTP on the ports the build
names (API 3001, member centre 3000). The page is driven by a script the test program runs after each
load (page.js plus a scenario).
Usage: client_test.py <quorvel-test> <TestClass.test_name>"""

import glob
import json
import os
import shutil
import ctypes
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import quorvel_client  # noqa: E402
from quorvel_client import WAIT, RESULT, script_value  # noqa: E402

BINARY = None
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
SHOTS = os.path.join(ROOT, "test-artifacts", "screenshots")
KEY = "accel.desktop.refreshToken"
API_PORT, WEB_PORT = 3001, 3000
API = f"http://127.0.0.1:{API_PORT}/api/v1"
TEST = f"http://127.0.0.1:{API_PORT}/__test"

with open(os.path.join(HERE, "page.js"), encoding="utf-8") as f:
    PAGE = f.read()


def http(method, url, body=None):
    req = urllib.request.Request(url, method=method, data=None if body is None else json.dumps(body).encode(),
                                 headers={"Content-Type": "application/json", "X-Brand": "default"})
    try:
        with urllib.request.urlopen(req, timeout=WAIT) as r:
            return json.loads(r.read() or b"null")
    except urllib.error.HTTPError as e:
        return json.loads(e.read() or b"null")


def keyring_token():
    """The stored refresh token as the Secret Service holds it, or None."""
    r = subprocess.run(["secret-tool", "lookup", "key", KEY], capture_output=True, text=True, timeout=WAIT)
    return r.stdout if r.returncode == 0 and r.stdout else None


def keyring_clear():
    subprocess.run(["secret-tool", "clear", "key", KEY], capture_output=True, timeout=WAIT)


def port_taken(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class Service:
    """The local account service. Its database is a file in `data_home`, so a stopped service can
    come back with the same accounts and sessions."""

    def __init__(self, data_home, env=None):
        for port in (API_PORT, WEB_PORT):
            if port_taken(port):
                raise AssertionError(f"127.0.0.1:{port} is already in use; the client tests need it for the "
                                     "local account service (the build's compiled-in addresses)")
        env = dict(os.environ, XDG_DATA_HOME=data_home, **(env or {}))
        self.proc = subprocess.Popen(
            ["node", os.path.join(ROOT, "devservice", "server.mjs"), "--port", str(API_PORT),
             "--web-port", str(WEB_PORT), "--faults"],
            cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            # A test that dies without its clean-up must not leave the ports taken for the next.
            preexec_fn=lambda: ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM))  # PR_SET_PDEATHSIG
        self.output = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                self.proc.wait()
                raise AssertionError("the local account service did not start: " + "".join(self.output))
            self.output.append(line)
            if line.startswith("Demo account"):
                email, password = line.split(None, 2)[2].strip().split(" / ")
                self.demo = {"email": email, "password": password}
            if line.startswith("E-mail codes"):
                break
        # Keep reading so the service never blocks on a full pipe.
        threading.Thread(target=lambda: [self.output.append(l) for l in self.proc.stdout], daemon=True).start()

    def login(self):
        r = http("POST", API + "/auth/login", self.demo)
        assert r["code"] == 0, r
        return r["data"]

    def requests(self):
        return http("GET", TEST + "/requests")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=WAIT)
        self.proc.stdout.close()


class Client(quorvel_client.Client):
    """One run of the program with its own runtime directory, on a given HOME (so a second run sees
    what the first stored)."""

    def __init__(self, home, scenario, env=None):
        super().__init__(BINARY, script=PAGE + "\n" + scenario, home=home, env=env)

    def result(self, service=None):
        """The value the page script returned. Meanwhile, with a service, each screen the page
        announces is photographed and the page let go on."""
        deadline = time.monotonic() + WAIT * 5
        taken = set()
        while time.monotonic() < deadline:
            line = self.next_line(0.1 if service else 1, "the page script's answer")
            if line is not None and line.startswith(RESULT):
                return script_value(line)
            if service:
                for req in service.requests():
                    name = req["path"].rpartition("/shot/")[2]
                    if req["path"].startswith("/__client-test/shot/") and name not in taken:
                        taken.add(name)
                        self.screenshot(name)
                        http("POST", TEST + "/faults", {"method": "GET", "path": "/__client-test/go/" + name,
                                                         "status": 200})
        raise AssertionError(f"the page script never answered; {self._tail()}")

    def screenshot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["import", "-window", self.window(), os.path.join(SHOTS, f"real-{name}.png")], check=True,
                       timeout=WAIT, capture_output=True)


def files_containing(top, secrets):
    """Paths under `top` holding any of the texts, as UTF-8 or as UTF-16 (local storage's form)."""
    forms = [f for s in secrets for f in (s.encode(), s.encode("utf-16-le"))]
    found = []
    for dirpath, _, names in os.walk(top):
        for name in names:
            path = os.path.join(dirpath, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if any(form in data for form in forms):
                found.append(path)
    return found


class ClientTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quorvel-client-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        keyring_clear()
        self.addCleanup(keyring_clear)
        self.service = Service(os.path.join(self.tmp, "service"))
        self.addCleanup(self.service.stop)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)

    def run_client(self, scenario, env=None, home=None, shots=False):
        """One start of the program: the page script's value, then a normal close (exit 0)."""
        c = Client(home or self.home, scenario, env)
        self.addCleanup(c.cleanup)
        value = c.result(self.service if shots else None)
        self.assertEqual(c.close(), 0, "closing the window must end the program with status 0")
        return value



def js(value):
    return json.dumps(value, ensure_ascii=False)


# The page's report after start-up: which view came up and what the page keeps.
REPORT = """
await until(() => $('form.si-sheet') || onConnectTab(), 'the sign-in screen or the connect tab');
const report = () => ({
  screen: screen(),
  storage: storage(),
  lang: document.documentElement.lang,
  theme: document.documentElement.getAttribute('data-theme'),
  email: $('input[name=email]')?.value ?? null,
  message: $('form.si-sheet [role=alert]')?.textContent ?? null,
});
"""


class SessionTest(ClientTest):
    def test_remembered_sign_in_comes_back_after_restart(self):
        demo = self.service.demo
        for remember in (True, False):
            with self.subTest(remember=remember):
                keyring_clear()
                home = tempfile.mkdtemp(dir=self.tmp)
                first = self.run_client(REPORT + f"""
                  const r = report();
                  await signIn({js(demo["email"])}, {js(demo["password"])}, {js(remember)});
                  // The keyring write runs in the background; let it land before the window closes.
                  for (let i = 0; {js(remember)} && i < 600 && !(await bridge.invoke('secret_get', {{ key: KEY }})); i++)
                    await sleep(50);
                  return r;""", home=home)
                self.assertEqual(first["screen"], "signin")
                stored = keyring_token()
                self.assertEqual(bool(stored), remember, "refresh token in the keyring after sign-in")

                http("DELETE", TEST + "/requests")
                second = self.run_client(REPORT + "return report();", home=home)
                paths = [r["method"] + " " + r["path"] for r in self.service.requests()]
                self.assertNotIn("POST /auth/login", paths)
                self.assertEqual(second["storage"].get("accel.desktop.lastEmail"), demo["email"])
                if remember:
                    self.assertEqual(second["screen"], "tabs", "a remembered session must come back signed in")
                    self.assertIn("POST /auth/refresh", paths)
                    renewed = keyring_token()
                    self.assertTrue(renewed and renewed != stored, "the renewal must store the rotated token")
                    secrets = [stored, renewed]
                    self.assertFalse([v for v in second["storage"].values() if any(t in v for t in secrets)],
                                     "refresh token in local storage")
                    self.assertEqual(files_containing(home, secrets), [], "refresh token in a file the client wrote")
                else:
                    self.assertEqual(second["screen"], "signin")
                    self.assertEqual(second["email"], demo["email"], "the sign-in form is prefilled")
                    self.assertNotIn("POST /auth/refresh", paths)
                    self.assertIsNone(keyring_token())

    def test_stored_token_refused_is_removed_unreachable_is_kept(self):
        bogus = "bogus-refresh-token-0123456789"
        # Stored once the start-up restore is over, so only the next start reads it.
        put = lambda token: REPORT + f"""
          await bridge.invoke('secret_set', {{ key: KEY, value: {js(token)} }});
          localStorage.setItem('accel.desktop.lastEmail', 'kept@example.com');
          return true;"""
        # Refused: 401 with code 1005 ends the stored session for good.
        self.run_client(put(bogus))
        self.assertEqual(keyring_token(), bogus)
        http("DELETE", TEST + "/requests")
        out = self.run_client(REPORT + """
          for (let i = 0; i < 600 && (await bridge.invoke('secret_get', { key: KEY })) !== null; i++) await sleep(50);
          return report();""")
        self.assertEqual(out["screen"], "signin")
        self.assertIsNone(keyring_token(), "a refused refresh token must be removed")
        self.assertEqual(out["storage"].get("accel.desktop.lastEmail"), "kept@example.com")
        refresh = [r for r in self.service.requests() if r["path"] == "/auth/refresh"]
        self.assertEqual(len(refresh), 1)

        # Unreachable: the token stays for the next start, which signs in with it.
        token = self.service.login()["refreshToken"]
        self.run_client(put(token))
        self.service.stop()
        out = self.run_client(REPORT + """
          await until(() => $('form.si-sheet [role=alert]'), 'the configuration error');
          return report();""")
        self.assertEqual(out["screen"], "signin")
        self.assertTrue(out["message"], "the sign-in screen says the service could not be reached")
        self.assertEqual(keyring_token(), token, "a renewal that met no service must keep the token")
        # Another demo address: a start resets the demo account's password, which ends its sessions.
        self.service = Service(os.path.join(self.tmp, "service"), {"DEVSERVICE_DEMO_EMAIL": "demo2@example.com"})
        self.addCleanup(self.service.stop)
        out = self.run_client(REPORT + "return report();")
        self.assertEqual(out["screen"], "tabs", "the kept token signs in once the service is back")
        self.assertNotIn(keyring_token(), (None, token))


class CloseTest(ClientTest):
    def test_sign_in_closed_at_once_is_remembered(self):
        # The store takes its time, as a keyring that asks to be unlocked does; the window is closed
        # the moment the signed-in view is up, while the write is still under way.
        demo = self.service.demo
        self.run_client(REPORT + f"""
          await signIn({js(demo["email"])}, {js(demo["password"])}, true);
          return report();""", env={"QUORVEL_TEST_SECRET_DELAY_MS": "1500"})
        self.assertTrue(keyring_token(), "the remembered session was lost at close")
        out = self.run_client(REPORT + "return report();")
        self.assertEqual(out["screen"], "tabs", "the next start restores the session")

    def test_locked_keyring_with_the_prompt_dismissed(self):
        # A locked collection: each store call brings up the real unlock prompt, which the user dismisses.
        keyring = quorvel_client.PrivateKeyring(self.tmp)
        self.addCleanup(keyring.stop)
        keyring.lock()
        dismissed = []
        done = threading.Event()

        def dismiss_prompts():
            while not done.is_set():
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"],
                                       capture_output=True, text=True).stdout.split()
                for xid in found:
                    quorvel_client.send_wm_delete(xid)
                    dismissed.append(xid)
                done.wait(0.1)

        watcher = threading.Thread(target=dismiss_prompts, daemon=True)
        watcher.start()
        self.addCleanup(watcher.join)
        self.addCleanup(done.set)
        demo = self.service.demo
        env = {"DBUS_SESSION_BUS_ADDRESS": keyring.address}
        first = self.run_client(REPORT + f"""
          await signIn({js(demo["email"])}, {js(demo["password"])}, true);
          let refused = null;
          try {{ await bridge.invoke('secret_set', {{ key: KEY, value: 'again' }}); }} catch (e) {{ refused = e.message; }}
          await tab(2);
          return {{ ...report(), refused }};""", env=env)
        self.assertEqual(first["screen"], "tabs", "signed in for this run")
        self.assertTrue(first["refused"], "the locked store refuses once the prompt is dismissed")
        self.assertTrue(dismissed, "no unlock prompt came up")
        out = self.run_client(REPORT + "return report();", env=env)
        self.assertEqual(out["screen"], "signin")
        self.assertEqual(out["email"], demo["email"], "the sign-in form is prefilled")


def viewable(xid):
    out = subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True, timeout=WAIT).stdout
    return "Map State: IsViewable" in out


def until(predicate, what, wait=WAIT):
    deadline = time.monotonic() + wait
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError(what)
        time.sleep(0.05)


class CloseDuringRenewalTest(ClientTest):
    """A window closed while the start-up renewal is under way: the service has already retired the
    stored token, so the process must stay (hidden) until the new one is stored."""

    def remember(self):
        """A remembered session for the next start, stored as the interface stores it."""
        token = self.service.login()["refreshToken"]
        self.run_client(REPORT + f"""
          await bridge.invoke('secret_set', {{ key: KEY, value: {js(token)} }});
          return true;""")
        self.assertEqual(keyring_token(), token)
        http("DELETE", TEST + "/requests")
        return token

    def start_renewing(self, env=None, answer_delay_ms=None):
        """A start whose renewal has reached the service (and, with a delay, waits for its answer)."""
        if answer_delay_ms:
            http("POST", TEST + "/faults", {"method": "POST", "path": "/auth/refresh", "answerDelayMs": answer_delay_ms,
                                            "times": 1})
        c = Client(self.home, "return true;", env)
        self.addCleanup(c.cleanup)
        c.window()
        until(lambda: any(r["path"] == "/auth/refresh" for r in self.service.requests()), "no renewal reached the service")
        return c

    def assert_still_signed_in(self, spent):
        stored = keyring_token()
        self.assertNotIn(stored, (None, spent), "the renewed token was not stored before the process ended")
        out = self.run_client(REPORT + "return report();")
        self.assertEqual(out["screen"], "tabs", "the next start must still be signed in")

    def test_close_while_the_renewal_waits_for_its_answer(self):
        spent = self.remember()
        c = self.start_renewing(answer_delay_ms=4000)
        quorvel_client.send_wm_delete(c.window())
        c.wait_for("QUORVEL-TEST-CLOSING")
        self.assertEqual(c.wait_exit(), 0)
        self.assert_still_signed_in(spent)

    def test_close_while_the_renewed_token_is_written_slowly(self):
        # Longer than any fixed drain: a keyring whose unlock prompt the user is still typing into.
        spent = self.remember()
        c = self.start_renewing(env={"QUORVEL_TEST_SECRET_DELAY_MS": "5000"})
        time.sleep(0.3)  # the answer is in and the write under way
        quorvel_client.send_wm_delete(c.window())
        self.assertEqual(c.wait_exit(), 0)
        self.assert_still_signed_in(spent)

    def test_close_during_a_renewal_for_an_expired_access_token(self):
        # Signed in from the start; later the access token expires and the next call renews it.
        self.remember()
        c = Client(self.home, REPORT + """
          await until(() => onConnectTab(), 'the connect tab');
          await fetch(API + '/__client-test/ready').catch(() => undefined);
          for (let i = 0; i < 1200 && !(await fetch(API + '/__client-test/go/expired').then((r) => r.ok, () => false)); i++)
            await sleep(50);
          // Back to the connect tab: its check-in status is asked afresh and meets 1001.
          await tab(1);
          await tab(0);
          return true;""")
        self.addCleanup(c.cleanup)
        until(lambda: any(r["path"] == "/__client-test/ready" for r in self.service.requests()), "the page never got ready")
        spent = keyring_token()
        http("DELETE", TEST + "/requests")
        http("POST", TEST + "/expire-access")
        http("POST", TEST + "/faults", {"method": "POST", "path": "/auth/refresh", "answerDelayMs": 4000, "times": 1})
        http("POST", TEST + "/faults", {"method": "GET", "path": "/__client-test/go/expired", "status": 200})
        until(lambda: any(r["path"] == "/auth/refresh" for r in self.service.requests()), "no renewal after the expiry")
        quorvel_client.send_wm_delete(c.window())
        c.wait_for("QUORVEL-TEST-CLOSING")
        self.assertEqual(c.wait_exit(), 0)
        self.assert_still_signed_in(spent)

    def test_second_launch_during_the_close_wait_keeps_the_window(self):
        spent = self.remember()
        c = self.start_renewing(answer_delay_ms=6000)
        xid = c.window()
        quorvel_client.send_wm_delete(xid)
        c.wait_for("QUORVEL-TEST-CLOSING")
        until(lambda: not viewable(xid), "the closed window is still shown")
        second = subprocess.run([BINARY], env=c.env, capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(second.returncode, 0, second)
        self.assertNotIn("QUORVEL-TEST-WINDOW", second.stdout, "a second window was opened")
        c.wait_for("QUORVEL-TEST-CLOSE-CANCELLED")
        until(lambda: viewable(xid), "the second launch did not show the window again")
        # The renewal ends and the wait with it; the window stays and the program runs on.
        until(lambda: keyring_token() not in (None, spent), "the renewal was never stored")
        time.sleep(1)
        self.assertTrue(c.alive() and viewable(xid), "the window went away after the cancelled close")
        self.assertEqual(c.close(), 0)
        self.assert_still_signed_in(spent)


class LinkTest(ClientTest):
    def test_member_centre_links_reach_the_default_browser(self):
        # A recording browser as the desktop's default http(s) handler, in the client's own XDG dirs.
        opened = os.path.join(self.tmp, "opened")
        recorder = os.path.join(self.tmp, "record.sh")
        with open(recorder, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\n')
        os.chmod(recorder, 0o755)
        apps = os.path.join(self.home, "data", "applications")
        os.makedirs(apps)
        os.makedirs(os.path.join(self.home, "config"))
        with open(os.path.join(apps, "quorvel-test-browser.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Recording browser\nExec={recorder} %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(self.home, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=quorvel-test-browser.desktop\n"
                    "x-scheme-handler/https=quorvel-test-browser.desktop\n")
        env = {"XDG_CONFIG_DIRS": os.path.join(self.home, "config"), "XDG_CURRENT_DESKTOP": "",
               "LANGUAGE": "zh_TW", "LC_ALL": "C.UTF-8"}
        demo = self.service.demo
        # The sign-in screen's register anchor, then a Me-tab row that calls the bridge.
        out = self.run_client(REPORT + f"""
          const r = report();
          $('a.si-reg').click();
          await signIn({js(demo["email"])}, {js(demo["password"])});
          await tab(2);
          await click(() => $('.me-sheet button.row'), 'the orders row');
          r.after = location.href;
          return r;""", env=env)
        self.assertEqual(out["lang"], "zh-TW", "the locale follows the web view's language")
        self.assertEqual(out["after"], "app://localhost/", "the page itself stays where it was")
        want = ["http://127.0.0.1:3000/zh-TW/app/register", "http://127.0.0.1:3000/zh-TW/app/orders"]
        got = []
        for _ in range(WAIT * 10):  # the handler runs as its own process
            if os.path.exists(opened):
                with open(opened) as f:
                    got = f.read().split()
                if len(got) >= len(want):
                    break
            time.sleep(0.1)
        self.assertEqual(sorted(got), sorted(want))


# Stored preferences as the page left them, then a restart with a remembered session and a last
# e-mail: (stored text, expected theme attribute, expected page language or None for the default).
PREFS_CASES = [
    ("truncated", '{"theme":"dark","locale":"en","socksPort":108', None, None),
    ("not JSON", "\u0000\ufffd\u00ff garbage }{", None, None),
    ("JSON but not an object", "null", None, None),
    ("only the theme", '{"theme":"dark"}', "dark", None),
    ("wrongly typed", '{"theme":"dark","locale":"en","socks":true,"socksPort":"abc","lan":"yes","mode":42,"nodeId":7,'
                      '"autostart":"no","extra":{"k":[1,2]}}', "dark", "en"),
    ("every field of another type", '{"locale":42,"theme":true,"mode":null,"nodeId":{},"lan":0,"excludeCn":[],'
                                    '"socks":"on","socksPort":null,"autostart":1,"autoconnect":{},"trayOnClose":"x"}',
     "true", "42"),
    ("huge", json.dumps({"theme": "dark", "pad": "x" * 1_000_000}), "dark", None),
]


class StoredPrefsTest(ClientTest):
    def test_bad_stored_prefs_start_in_the_specified_state_and_lose_nothing(self):
        default = self.run_client("return document.documentElement.lang;", home=tempfile.mkdtemp(dir=self.tmp))
        for name, text, theme, lang in PREFS_CASES:
            with self.subTest(name):
                home = tempfile.mkdtemp(dir=self.tmp)
                token = self.service.login()["refreshToken"]
                keyring_clear()
                # Written once the restore is over, so only the next start reads them.
                self.run_client(REPORT + f"""
                  localStorage.setItem('accel.desktop.prefs', {js(text)});
                  localStorage.setItem('accel.desktop.lastEmail', 'kept@example.com');
                  await bridge.invoke('secret_set', {{ key: KEY, value: {js(token)} }});
                  return localStorage.getItem('accel.desktop.prefs') === {js(text)};""", home=home)
                # Every screen that reads a preference must still render; a change writes back.
                out = self.run_client(REPORT + """
                  const r = report();
                  await click('.hm-route', 'the routing summary');
                  r.port = $('#port')?.value ?? null;
                  await back();
                  await click('.card-row', 'the line card');
                  await until(() => $('.lp-node'), 'the line list');
                  await back();
                  await tab(1);
                  await tab(2);
                  r.selects = $$('select.sel').map((s) => s.value);
                  const sw = await until(() => $$('.me-sheet [role=switch]')[0], 'a switch');
                  sw.click();
                  await until(() => localStorage.getItem('accel.desktop.prefs') !== r.storage['accel.desktop.prefs'],
                              'the preferences written back');
                  r.written = localStorage.getItem('accel.desktop.prefs');
                  return r;""", home=home)
                self.assertEqual(out["screen"], "tabs", "the remembered session comes back")
                self.assertEqual(out["theme"], theme)
                self.assertEqual(out["lang"], lang or default)
                self.assertEqual(out["storage"].get("accel.desktop.prefs"), text, "nothing rewritten on load")
                self.assertEqual(out["storage"].get("accel.desktop.lastEmail"), "kept@example.com")
                self.assertNotIn(keyring_token(), (None, token), "the renewed token is stored")
                written = json.loads(out["written"])
                self.assertEqual(list(written)[:11], ["locale", "theme", "mode", "nodeId", "lan", "excludeCn",
                                                      "socks", "socksPort", "autostart", "autoconnect",
                                                      "trayOnClose"])
                stored = json.loads(text) if theme else {}
                for key, value in (stored if isinstance(stored, dict) else {}).items():
                    if key != "autostart":  # the switch the page flipped
                        self.assertEqual(written[key], value, f"{key} carried through unchanged")


class DesktopFontTest(ClientTest):
    def test_text_is_set_in_the_desktop_font(self):
        # GTK reads the desktop's font from its settings file when no settings daemon runs.
        for family in ("Noto Sans CJK SC", 'Odd "Font'):
            with self.subTest(family):
                home = tempfile.mkdtemp(dir=self.tmp)
                os.makedirs(os.path.join(home, "config", "gtk-3.0"))
                with open(os.path.join(home, "config", "gtk-3.0", "settings.ini"), "w") as f:
                    f.write(f"[Settings]\ngtk-font-name={family} 11\n")
                out = self.run_client("""
                  await until(() => $('form.si-sheet') || onConnectTab(), 'a first screen');
                  return { body: getComputedStyle(document.body).fontFamily,
                           field: getComputedStyle($('input') || document.body).fontFamily };""", home=home)
                self.assertEqual(out["body"], js(family), "the page names the desktop's font and no other")
                self.assertEqual(out["field"], out["body"])


SCREENS = ["signin", "connect", "lines", "plus-gate", "routing", "plans", "me", "account"]


class ScreenshotTest(ClientTest):
    def test_every_screen_light_and_dark(self):
        demo = self.service.demo
        for theme in ("light", "dark"):
            for screen in SCREENS:
                path = os.path.join(SHOTS, f"real-{screen}-{theme}.png")
                if os.path.exists(path):
                    os.remove(path)
        # The theme is chosen on the Me tab; the sign-in screen is shot before sign-in (light) and
        # after signing out of the dark session.
        self.run_client(REPORT + f"""
          await until(() => !$('form.si-sheet button[type=submit]').disabled, 'the loaded configuration');
          await shot('signin-light');
          await signIn({js(demo["email"])}, {js(demo["password"])});
          for (const theme of ['light', 'dark']) {{
            await tab(2);
            choose(await until(() => $$('select.sel')[1], 'the theme selector'), theme);
            await until(() => document.documentElement.getAttribute('data-theme') === theme, 'the ' + theme + ' theme');
            await tab(0);
            await until(() => $('.hm-checkin'), 'the check-in card');
            await shot('connect-' + theme);
            await click('.card-row', 'the line card');
            await until(() => $('.lp-node'), 'the line list');
            await shot('lines-' + theme);
            await click(() => $$('.lp-node').find((n) => n.querySelector('.plus-tag')), 'a PLUS line');
            // Shot once the dialog has taken the focus, which it does right after it is drawn.
            await until(() => $('[role=dialog][aria-modal=true]')?.contains(document.activeElement), 'the PLUS dialog');
            await shot('plus-gate-' + theme);
            await click('.lp-actions .tile', 'the dialog cancel button');
            await back();
            await click('.hm-route', 'the routing summary');
            await until(() => $('.back'), 'the routing page');
            await shot('routing-' + theme);
            await back();
            await tab(1);
            await until(() => $('.pl-plan'), 'the plans');
            await shot('plans-' + theme);
            await tab(2);
            await until(() => $('.me-head'), 'the Me tab');
            await shot('me-' + theme);
            await click('.me-head');
            await until(() => $('button.signout') && $('.back'), 'the account page');
            await shot('account-' + theme);
            if (theme === 'light') await back();
          }}
          await click('button.signout', 'the sign-out button');
          await until(() => $('form.si-sheet button[type=submit]') && !$('form.si-sheet button[type=submit]').disabled,
                      'the sign-in screen');
          await shot('signin-dark');
          return true;""", shots=True)
        for theme in ("light", "dark"):
            for screen in SCREENS:
                path = os.path.join(SHOTS, f"real-{screen}-{theme}.png")
                self.assertTrue(os.path.isfile(path), path)
                # A blank capture would be one flat colour: a PNG of a real screen is well above that.
                self.assertGreater(os.path.getsize(path), 5000, path)


JUNK = "quorvel-test.junk"
# Page helpers of the full-storage runs: the junk entry is reported by its length only, and the
# alerts and toast are what a person would see as an error.
FULL = REPORT + f"const JUNK = {json.dumps(JUNK)};" + """
const view = () => {
  const r = report();
  r.storage = Object.fromEntries(Object.entries(r.storage).map(([k, v]) => [k, k === JUNK ? v.length : v]));
  r.alerts = $$('[role=alert]').map((e) => e.textContent).filter(Boolean);
  r.toast = $('.toast')?.textContent ?? '';
  r.remember = $('form.si-sheet input[type=checkbox]')?.checked ?? null;
  return r;
};
const themeSelect = () => until(() => $$('select.sel').find((s) => [...s.options].some((o) => o.value === 'dark')),
                                'the theme selector');
"""


def stored_length(home, key, want):
    """The length the web engine's on-disk local storage of the app origin holds for `key`, once it
    is `want` or the wait is over (the engine writes in the background)."""
    value = None
    for _ in range(WAIT * 10):
        for db in glob.glob(os.path.join(home, "data", "*", "localstorage", "app_localhost_0.localstorage")):
            try:
                con = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
                try:
                    row = con.execute("SELECT length(value) FROM ItemTable WHERE key = ?", (key,)).fetchone()
                finally:
                    con.close()
            except sqlite3.Error:
                continue
            value = row and row[0] // 2  # UTF-16
        if value == want:
            break
        time.sleep(0.1)
    return value


class FullStorageTest(ClientTest):
    def test_storage_that_refuses_writes_loses_only_what_it_holds(self):
        demo = self.service.demo
        # The origin's storage filled to its quota by one entry grown until the next character is refused.
        c = Client(self.home, FULL + """
          let size = 0;
          for (let step = 1 << 22; step >= 1; step >>= 1) {
            for (;;) {
              try { localStorage.setItem(JUNK, 'x'.repeat(size + step)); size += step; }
              catch (e) { if (e.name !== 'QuotaExceededError') throw e; break; }
            }
          }
          let refused = null;
          try { localStorage.setItem('probe', 'x'); localStorage.removeItem('probe'); }
          catch (e) { refused = e.name; }
          return { size, refused, screen: screen() };""")
        self.addCleanup(c.cleanup)
        filled = c.result()
        self.assertEqual(filled["screen"], "signin")
        self.assertEqual(filled["refused"], "QuotaExceededError", "the storage must refuse a new entry")
        self.assertGreater(filled["size"], 100_000, "a real quota, not an unusable storage")
        full = {JUNK: filled["size"]}
        # Megabytes of writes still on their way when the window closes are lost, so the run ends only
        # once the web engine's store of the origin holds the whole entry.
        self.assertEqual(stored_length(self.home, JUNK, filled["size"]), filled["size"], "the junk on disk")
        self.assertEqual(c.close(), 0)

        # Sign-in and a theme change on the full storage: both work for this run, silently.
        out = self.run_client(FULL + f"""
          const before = view();
          await signIn({js(demo["email"])}, {js(demo["password"])}, true);
          for (let i = 0; i < 600 && !(await bridge.invoke('secret_get', {{ key: KEY }})); i++) await sleep(50);
          await tab(2);
          choose(await themeSelect(), 'dark');
          await until(() => document.documentElement.getAttribute('data-theme') === 'dark', 'the dark theme');
          return {{ before, after: view() }};""")
        self.assertEqual(out["before"]["storage"], full, "the junk survives a restart")
        self.assertEqual(out["before"]["screen"], "signin")
        self.assertEqual(out["before"]["email"], "")
        after = out["after"]
        self.assertEqual(after["screen"], "tabs", "signed in although the last e-mail cannot be stored")
        self.assertEqual(after["theme"], "dark", "the change holds for the run")
        self.assertEqual((after["alerts"], after["toast"]), ([], ""), "a refused write shows nothing")
        self.assertEqual(after["storage"], full, "nothing was written")
        stored = keyring_token()
        self.assertTrue(stored, "the remembered session lives in the keyring, not in local storage")

        # Next start: the session comes back from the keyring, the theme change is gone, and after
        # sign-out the form has no e-mail to offer.
        http("DELETE", TEST + "/requests")
        out = self.run_client(FULL + """
          const r = view();
          await tab(2);
          r.choice = (await themeSelect()).value;
          await click('.me-head', 'the account row');
          await click('button.signout', 'the sign-out button');
          await until(() => $('form.si-sheet'), 'the sign-in screen');
          r.out = view();
          localStorage.removeItem(JUNK);
          r.left = localStorage.length;
          return r;""")
        paths = [r["method"] + " " + r["path"] for r in self.service.requests()]
        self.assertEqual(out["screen"], "tabs", "the session is restored from the keyring")
        self.assertIn("POST /auth/refresh", paths)
        self.assertNotIn("POST /auth/login", paths)
        self.assertIsNone(out["theme"], "the refused change is lost at the next start")
        self.assertEqual(out["choice"], "system")
        self.assertEqual(out["storage"], full)
        signed_out = out["out"]
        self.assertEqual(signed_out["screen"], "signin")
        self.assertEqual(signed_out["email"], "", "the last e-mail could not be stored")
        self.assertTrue(signed_out["remember"])
        self.assertEqual((signed_out["alerts"], signed_out["toast"]), ([], ""))
        self.assertEqual(out["left"], 0, "the junk is removed")

if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display (run under scripts/with-session.sh)")
        sys.exit(77)
    unittest.main(verbosity=2)
