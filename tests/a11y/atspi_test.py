#!/usr/bin/env python3
"""What a screen reader meets in the real window: the test program (quorvel-test) with the platform's
accessibility bus on (AT-SPI), signed in to the local account service, walked screen by screen in
one language per test. The page script stops at each screen (`shot`) and this driver reads the
whole tree over AT-SPI, as a screen reader does, and listens to the events the window sends.

It fails on: a control without a name; Latin-script words in a Chinese interface; a state or name
that changes without an event a screen reader hears (the status, a renamed control); a line picker
that is not one radio group with one line checked; the power button named by its state.
Usage: atspi_test.py <quorvel-test> <test name>"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import gi
except ImportError:
    # The AT-SPI bindings come with the system's Python (python3-gi); another python3 first on the
    # PATH does not see them.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    print("skipped: python3-gi is not installed")
    sys.exit(77)
try:
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except (ValueError, ImportError):
    print("skipped: gir1.2-atspi-2.0 is not installed")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "client"))
import client_test  # noqa: E402
import quorvel_client  # noqa: E402  (on the path client_test sets)
from client_test import TEST, http, js  # noqa: E402

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
WAIT = 120
CONTROLS = {"push button", "toggle button", "radio button", "page tab", "check box", "combo box", "entry",
            "password text", "link", "switch", "spin button", "menu item", "slider"}
EVENTS = ("object:children-changed", "object:state-changed", "object:property-change:accessible-name",
          "object:property-change:accessible-description", "object:text-changed")
# Latin words a Chinese interface still shows: line names, the PLUS mark, the protocol, the
# language's own name.
LATIN_OK = {"PLUS", "SOCKS", "English", "Hong", "Kong", "Tokyo", "Singapore", "Los", "Angeles", "New", "York",
            "Frankfurt"}


def catalog(locale):
    """The texts of one catalog file by dotted key (the files hold one entry a line)."""
    out, path = {}, []
    with open(os.path.join(ROOT, "ui", "src", "locale", locale + ".ts"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r'\s*([A-Za-z0-9_]+): \{\s*$', line)
            if m:
                path.append(m.group(1))
                continue
            m = re.match(r'\s*([A-Za-z0-9_]+): "((?:[^"\\]|\\.)*)",?\s*$', line)
            if m and path:
                out[".".join(path[1:] + [m.group(1)])] = m.group(2)
            elif re.match(r"\s*\}", line) and path:
                path.pop()
    return out


class Node:
    """One object of the tree as read at one moment."""

    def __init__(self, acc, depth):
        self.acc, self.depth = acc, depth
        self.role = acc.get_role_name()
        self.name = acc.get_name() or ""
        self.desc = acc.get_description() or ""
        states = acc.get_state_set()
        self.states = {s for s in (Atspi.StateType.CHECKED, Atspi.StateType.PRESSED, Atspi.StateType.FOCUSED,
                                   Atspi.StateType.SHOWING, Atspi.StateType.SELECTED) if states.contains(s)}
        self.text = ""
        if "Text" in (acc.get_interfaces() or []):
            try:
                self.text = Atspi.Text.get_text(acc, 0, Atspi.Text.get_character_count(acc)) or ""
            except GLib.Error:
                pass
        self.text = self.text.replace("\ufffc", " ")

    def __repr__(self):
        return f"{self.role} {self.name!r}"


class Walker:
    """The accessibility bus, the client's document on it, and the events it sent."""

    def __init__(self):
        Atspi.init()
        self.events = []
        self.listener = Atspi.EventListener.new(self._on_event)
        for kind in EVENTS:
            self.listener.register(kind)

    def _on_event(self, event, *_):
        self.events.append((event.type, event.source, event.any_data))

    def pump(self, seconds=0.0):
        end = time.monotonic() + seconds
        ctx = GLib.MainContext.default()
        while True:
            while ctx.pending():
                ctx.iteration(False)
            if time.monotonic() >= end:
                return
            time.sleep(0.02)

    def document(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == "com.quorvelx.app":
                found = self._find(app, "document web")
                if found is not None:
                    return found
        return None

    def _find(self, acc, role, depth=0):
        if acc.get_role_name() == role:
            return acc
        if depth > 8:
            return None
        for i in range(acc.get_child_count()):
            c = acc.get_child_at_index(i)
            hit = c is not None and self._find(c, role, depth + 1)
            if hit:
                return hit
        return None

    def walk(self):
        """Every object under the document, read afresh; read again when an object goes away while
        the tree is read, since a screen replaces nodes by itself (the Connect tab draws its figures
        anew each second, a notice leaves after its time)."""
        for attempt in range(3):
            try:
                return self._walk_once()
            except GLib.Error as e:
                if (e.domain, e.code) != ("atspi_error", 0) or attempt == 2:  # 0: the object is gone
                    raise
                self.pump(0.2)

    def _walk_once(self):
        """Every object under the document, read afresh (nothing from the library's cache)."""
        doc = self.document()
        assert doc is not None, "the client's document is not on the accessibility bus"
        doc.clear_cache()
        out = []

        def visit(acc, depth):
            out.append(Node(acc, depth))
            for i in range(acc.get_child_count()):
                c = acc.get_child_at_index(i)
                if c is not None:
                    visit(c, depth + 1)

        visit(doc, 0)
        for i, n in enumerate(out):
            parts = [n.text]
            for m in out[i + 1:]:
                if m.depth <= n.depth:
                    break
                parts.append(m.text)
            n.all_text = " ".join(p for p in parts if p)
        return out


def ancestors(acc):
    seen = 0
    while acc is not None and seen < 40:
        yield acc
        acc = acc.get_parent()
        seen += 1


class AtspiWalk(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            self.skipTest("no session bus (run under scripts/with-session.sh)")
        self.tmp = tempfile.mkdtemp(prefix="quorvel-atspi-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # A session bus of its own (with its own keyring): clients of earlier tests have had the shared
        # bus start an accessibility bus of theirs, and one that is going away when this test asks for
        # its address answers nothing, which libatspi takes as fatal.
        keyring = quorvel_client.PrivateKeyring(self.tmp)
        self.addCleanup(keyring.stop)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = keyring.address
        # The session bus learns the accessibility bus from this launcher; its own group, so that
        # the bus and the registry it starts go with it.
        self.bus = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(self._stop_bus)
        # The client reads the environment of this process: the bridge to the bus must stay on.
        os.environ.pop("NO_AT_BRIDGE", None)
        self._await_bus_name()
        client_test.keyring_clear()
        self.addCleanup(client_test.keyring_clear)
        self.service = client_test.Service(os.path.join(self.tmp, "service"))
        self.addCleanup(self.service.stop)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.walker = Walker()
        self.faults = []

    def _await_bus_name(self):
        ask = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
               "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"]
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            if "boolean true" in subprocess.run(ask, capture_output=True, text=True, timeout=WAIT).stdout:
                return
            time.sleep(0.05)
        self.fail("the accessibility bus launcher never took its name on the session bus")

    def _stop_bus(self):
        try:
            os.killpg(self.bus.pid, 15)
        except ProcessLookupError:
            pass
        self.bus.wait(timeout=30)

    # -- checks made on every screen -------------------------------------------------------------

    def screen_checks(self, name, nodes, locale):
        for n in nodes:
            if n.role in CONTROLS and Atspi.StateType.SHOWING in n.states and not n.name.strip():
                self.faults.append(f"{name}: unnamed {n.role} (text {n.text!r})")
        if locale.startswith("zh"):
            user = self.service.demo["email"].split("@")[0]
            for n in nodes:
                for what in (n.name, n.desc, n.text):
                    # The user's own address, and the name taken from it, are the user's words.
                    bare = re.sub(r"\S+@\S+", "", what).replace(user, "")
                    words = [w for w in re.findall(r"[A-Za-z]{3,}", bare) if w not in LATIN_OK]
                    if words:
                        self.faults.append(f"{name}: English in the {locale} interface: {n.role} {what!r}")
                        break

    def silent_renames(self, name, before, after, since):
        """A control still on screen whose name changed with no name-change event from it."""
        renamed = {id(e[1]) for e in self.walker.events[since:] if e[0] == "object:property-change:accessible-name"}
        old = {n.acc: n.name for n in before if n.role in CONTROLS}
        for n in after:
            if n.acc in old and old[n.acc] != n.name and id(n.acc) not in renamed:
                self.faults.append(f"{name}: {n.role} renamed {old[n.acc]!r} -> {n.name!r} without an event")

    def heard(self, since, region):
        """Whether an event came from the live region (or from inside it) after event number `since`."""
        for kind, source, _ in self.walker.events[since:]:
            if kind.startswith(("object:children-changed", "object:text-changed", "object:property-change")) and \
                    any(a == region for a in ancestors(source)):
                return True
        return False

    # -- the walk ------------------------------------------------------------------------------

    def walk_in(self, locale, switch_to):
        c = catalog(locale)
        after = catalog(switch_to)
        demo = self.service.demo
        scenario = f"""
          const L = {js(locale)};
          const prefs = JSON.parse(localStorage.getItem('accel.desktop.prefs') || '{{}}');
          if (prefs.locale !== L) {{
            localStorage.setItem('accel.desktop.prefs', JSON.stringify({{ ...prefs, locale: L }}));
            location.reload();
            await new Promise(() => {{}});
          }}
          await until(() => $$('[role=tab]').length === 2 && !$('form.si-sheet button[type=submit]').disabled,
                      'the sign-in form with its modes');
          await shot('signin');
          await signIn({js(demo["email"])}, {js(demo["password"])});
          await until(() => $('.hm-checkin'), 'the check-in card');
          await shot('home');
          const sw = $('button.toggle');
          sw.click();
          await until(() => sw.dataset.state === 'connected', 'the connection');
          await shot('connected');
          sw.click();
          await until(() => sw.dataset.state === 'disconnected', 'the end of the connection');
          await shot('off');
          await click('.card-row', 'the line card');
          await until(() => $('.lp-node'), 'the line list');
          await shot('lines');
          await back();
          await click('.hm-route', 'the routing summary');
          await until(() => $('.back'), 'the routing page');
          await shot('routing');
          await back();
          await tab(1);
          await shot('plans-loading');
          await until(() => $('.pl-pay') && !$('.pl-pay').disabled, 'the plans');
          await shot('plans');
          await tab(2);
          await until(() => $('.me-head'), 'the Me tab');
          await shot('me');
          // Two notices in a row: the second replaces the first while it still shows.
          const row = (text) => $$('main button.row').find((b) => b.textContent.includes(text));
          row({js(c["settings.exportLog"])}).click();
          await until(() => $('.toast').textContent.includes({js(c["common.soon"])}), 'the first notice');
          await shot('toast-first');
          row({js(c["settings.update"])}).click();
          await until(() => $('.toast').textContent.includes({js(c["settings.upToDate"])}), 'the second notice');
          await shot('toast-second');
          await click('.me-head');
          await until(() => $('.back'), 'the account page');
          await shot('account');
          await back();
          const select = await until(() => $$('select.sel')[0], 'the language selector');
          select.focus();
          await shot('before-switch');
          choose(select, {js(switch_to)});
          await until(() => document.documentElement.lang === {js(switch_to)}, 'the new language');
          await shot('switched');
          return true;"""
        client = client_test.Client(self.home, scenario)
        self.addCleanup(client.cleanup)

        previous, since = None, 0
        marks = {}
        deadline = time.monotonic() + WAIT * 3
        taken = set()
        result = None
        while result is None and time.monotonic() < deadline:
            self.walker.pump(0.1)
            line = client.next_line(0.05, "the page script's answer")
            if line is not None and line.startswith(client_test.RESULT):
                if "no longer reachable" in line:
                    continue  # the run that set the language and reloaded the page
                result = client_test.script_value(line)
                break
            for req in self.service.requests():
                path = req["path"]
                if not path.startswith("/__client-test/shot/"):
                    continue
                shot = path.rpartition("/")[2]
                if shot in taken:
                    continue
                taken.add(shot)
                self.walker.pump(1.0)  # let the events of the last change arrive
                nodes = self.walker.walk()
                lang = switch_to if shot == "switched" else locale
                self.screen_checks(f"{locale} {shot}", nodes, lang)
                if previous is not None:
                    self.silent_renames(f"{locale} {shot}", previous, nodes, since)
                getattr(self, "on_" + shot.replace("-", "_"))(nodes, c if lang == locale else after, marks)
                previous, since = nodes, len(self.walker.events)
                if shot == "off":
                    # The plans answer late, so that the pay button is read while it still loads.
                    http("POST", TEST + "/faults", {"method": "GET", "path": "/plans", "delayMs": 2500, "times": 1})
                http("POST", TEST + "/faults", {"method": "GET", "path": "/__client-test/go/" + shot, "status": 200})
                marks["since"] = since
        self.assertIs(result, True, "the walk did not finish")
        self.assertEqual(client.close(), 0)
        if self.faults:
            self.fail("what a screen reader meets:\n" + "\n".join(self.faults))

    def find(self, nodes, role, name=None):
        return [n for n in nodes if n.role == role and (name is None or n.name == name)]

    def on_signin(self, nodes, c, marks):
        tabs = self.find(nodes, "page tab")
        if [t.name for t in tabs] != [c["login.tabPassword"], c["login.tabCode"]]:
            self.faults.append(f"sign-in mode tabs: {tabs}")

    def on_home(self, nodes, c, marks):
        power = [n for n in nodes if n.role in ("toggle button", "push button") and n.name == c["home.power"]]
        if len(power) != 1:
            self.faults.append(f"home: no button named by its action {c['home.power']!r}: "
                               f"{[n for n in nodes if n.role == 'toggle button']}")
        elif Atspi.StateType.PRESSED in power[0].states or Atspi.StateType.CHECKED in power[0].states:
            self.faults.append("home: the power button is pressed while off")
        focused = [n for n in nodes if Atspi.StateType.FOCUSED in n.states]
        if not focused or focused[-1].role != "heading":
            self.faults.append(f"home: after sign-in focus is on {focused[-1:]}, not the page's heading")
        status = [n for n in nodes if n.role == "status bar" and c["home.disconnected"] in n.all_text]
        if len(status) != 1:
            self.faults.append(f"home: no status saying {c['home.disconnected']!r}: "
                               f"{[(n, n.all_text) for n in nodes if n.role == 'status bar']}")
        marks["status"] = status[0].acc if status else None
        marks["power"] = power[0].acc if power else None

    def _state_heard(self, nodes, c, marks, key, pressed):
        status = marks.get("status")
        now = [n for n in nodes if n.acc == status]
        if not now or c[key] not in now[0].all_text:
            self.faults.append(f"the status does not say {c[key]!r}: {[(n, n.all_text) for n in now]}")
        if status is None or not self.heard(marks["since"], status):
            self.faults.append(f"no accessibility event from the status when it changed to {c[key]!r}")
        power = [n for n in nodes if n.acc == marks.get("power")]
        if power and (Atspi.StateType.PRESSED in power[0].states) != pressed:
            self.faults.append(f"the power button's pressed state is not {pressed} at {c[key]!r}")
        if power and power[0].name != c["home.power"]:
            self.faults.append(f"the power button is named {power[0].name!r} at {c[key]!r}")

    def on_connected(self, nodes, c, marks):
        self._state_heard(nodes, c, marks, "home.connected", True)

    def on_off(self, nodes, c, marks):
        self._state_heard(nodes, c, marks, "home.disconnected", False)

    def on_lines(self, nodes, c, marks):
        radios = self.find(nodes, "radio button")
        if len(radios) != 8:
            self.faults.append(f"lines: {len(radios)} radio buttons, not the smart line and seven lines: "
                               f"{[n for n in nodes if n.role in CONTROLS]}")
        checked = [r for r in radios if Atspi.StateType.CHECKED in r.states]
        if len(checked) != 1:
            self.faults.append(f"lines: {len(checked)} lines checked: {checked}")
        groups = {id(r.acc.get_parent()) for r in radios}
        if len(radios) and not any(a.get_role_name() in ("grouping", "panel", "radio menu", "list box")
                                   and (a.get_name() or "") == c["nodes.title"]
                                   for a in ancestors(radios[-1].acc)):
            self.faults.append(f"lines: the radios are not in one group named {c['nodes.title']!r} ({len(groups)})")
        for r in radios:
            if re.search(r"\d+\s*%|—", r.name):
                self.faults.append(f"lines: a figure or dash in the name {r.name!r}")
        load = c["nodes.load"].split("{")[0].strip()
        if radios and not all(load in r.desc for r in radios[1:]):
            self.faults.append(f"lines: load not in the descriptions: {[r.desc for r in radios]}")
        tabs = self.find(nodes, "page tab list")
        if not tabs or tabs[0].name != c["nodes.region"]:
            self.faults.append(f"lines: region tabs named {[t.name for t in tabs]}")

    def on_routing(self, nodes, c, marks):
        pass

    def on_plans_loading(self, nodes, c, marks):
        pass

    def on_plans(self, nodes, c, marks):
        pay = [n for n in nodes if n.role == "push button" and n.name.startswith(c["buy.pay"].split("{")[0].strip())]
        if len(pay) != 1:
            self.faults.append(f"plans: no pay button with its price: {self.find(nodes, 'push button')}")

    def on_me(self, nodes, c, marks):
        pass

    def on_toast_first(self, nodes, c, marks):
        toast = [n for n in nodes if n.role == "status bar" and c["common.soon"] in n.all_text]
        marks["toast"] = toast[0].acc if toast else None

    def on_toast_second(self, nodes, c, marks):
        toast = marks.get("toast")
        now = [n for n in nodes if n.acc == toast]
        if not now or c["settings.upToDate"] not in now[0].all_text:
            self.faults.append(f"the notice does not say {c['settings.upToDate']!r}")
        if toast is None or not self.heard(marks["since"], toast):
            self.faults.append(f"no accessibility event when the notice changed to {c['settings.upToDate']!r}")

    def on_account(self, nodes, c, marks):
        pass

    def on_before_switch(self, nodes, c, marks):
        pass

    def on_switched(self, nodes, c, marks):
        focused = [n for n in nodes if Atspi.StateType.FOCUSED in n.states]
        if not focused or focused[-1].role != "combo box":
            self.faults.append(f"after the language switch focus is on {focused[-1:]}, not the language selector")
        dock = [n.name for n in nodes if n.role == "push button" and n.name in
                (c["tabs.accel"], c["tabs.buy"], c["tabs.settings"])]
        if len(dock) != 3:
            self.faults.append(f"after the language switch the dock reads {self.find(nodes, 'push button')}")
        combo = [n for n in nodes if n.role == "combo box" and n.name == c["settings.language"]]
        if not combo:
            self.faults.append(f"after the language switch: {self.find(nodes, 'combo box')}")

    def test_zh_CN(self):
        self.walk_in("zh-CN", "en")

    def test_zh_TW(self):
        self.walk_in("zh-TW", "zh-CN")

    def test_en(self):
        self.walk_in("en", "zh-TW")


if __name__ == "__main__":
    client_test.BINARY = sys.argv.pop(1)
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display (run under scripts/with-session.sh)")
        sys.exit(77)
    if not os.path.exists(BUS_LAUNCHER):
        print("skipped: at-spi2-core is not installed")
        sys.exit(77)
    name = sys.argv.pop(1)
    suite = unittest.TestLoader().loadTestsFromName("AtspiWalk." + name, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
