#!/usr/bin/env python3
"""The embedded web view against hostile pages: nothing outside the app origin loads or reaches the
bridge, the page policy holds, and the page gets no permission.
Usage: test_webview.py <quorvel-test>"""

import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from quorvel_client import Client, private_dir  # noqa: E402
from recorder import Recorder  # noqa: E402

BINARY = None


def configured_policy():
    """The profile's policy text as the build wrote it: CTest names the file, and by hand it is the
    one beside the binary."""
    path = os.environ.get("QUORVEL_POLICY_FILE") or os.path.join(os.path.dirname(BINARY), "content_security_policy.txt")
    with open(path, encoding="utf-8") as f:
        return f.read()


class WebViewChecklist(unittest.TestCase):
    def setUp(self):
        self.other = Recorder()
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.cleanup()
        self.other.close()

    def client(self, **kw):
        c = Client(BINARY, **kw)
        self.clients.append(c)
        return c

    def test_main_frame_never_leaves_the_app_origin(self):
        o = self.other.origin
        # (how the test starts the view, what the page then does, the address that must be refused)
        cases = [
            (o + "/first", None, o + "/first"),
            ("app://evil/", None, "app://evil/"),
            ("data:text/html,<p>x", None, "data:"),
            ("file:///etc/hostname", None, "file:///etc/hostname"),
            (None, f"location.href = '{o}/nav';", o + "/nav"),
            (None, f"location.href = 'app://localhost.evil/';", "app://localhost.evil/"),
            (None, f"""const f = document.createElement('form'); f.method = 'post'; f.action = '{o}/form-self';
                       document.body.append(f); f.submit();""", o + "/form-self"),
        ]
        for url, action, refused in cases:
            with self.subTest(url=url, action=action):
                script = None if action is None else action + "\nreturn location.href;"
                c = self.client(url=url, script=script)
                if action is not None:
                    self.assertTrue(c.result().startswith("app://localhost/"))
                c.refused(refused)
                c.cleanup()
        self.assertEqual(self.other.requests, [], "a document of another origin was requested")

    def test_frames_and_new_windows_of_other_origins_get_nothing(self):
        o = self.other.origin
        c = self.client(script=f"""
            const out = {{}};
            const frame = async (src) => {{
              const f = document.createElement('iframe');
              f.src = src;
              await new Promise((resolve) => {{ f.onload = resolve; f.onerror = resolve; document.body.append(f); }});
              try {{ return f.contentWindow.location.href; }} catch (e) {{ return 'inaccessible'; }}
            }};
            out.frameOther = await frame('{o}/frame');
            out.frameForeignApp = await frame('app://evil/');
            out.openOther = String(window.open('{o}/open', '_blank'));
            out.openNoopener = String(window.open('{o}/open-noopener', '_blank', 'noopener'));
            out.openOwn = String(window.open('/index.html', '_blank'));
            const form = document.createElement('form');
            form.method = 'post'; form.action = '{o}/form-blank'; form.target = '_blank';
            document.body.append(form);
            form.submit();
            const a = document.createElement('a');
            a.href = '{o}/anchor-blank'; a.target = '_blank'; a.rel = 'opener';
            document.body.append(a);
            a.dispatchEvent(new MouseEvent('click', {{ bubbles: true, cancelable: true, button: 0, altKey: true }}));
            // A last main-frame navigation; its refusal tells the driver the page is done.
            location.href = '{o}/last';
            return out;""")
        out = c.result()
        self.assertIn(out["frameOther"], ("about:blank", "inaccessible"))
        self.assertIn(out["frameForeignApp"], ("about:blank", "inaccessible"))
        self.assertEqual(out["openOther"], "null")
        self.assertEqual(out["openNoopener"], "null")
        self.assertEqual(out["openOwn"], "null", "no second window, not even of our own origin")
        c.refused(o + "/last")
        self.assertEqual(self.other.requests, [], "a document of another origin was requested")
        results = [l for l in c.all_lines if l.startswith("QUORVEL-TEST {")]
        self.assertEqual(len(results), 1, "the page was replaced: " + repr(results))

    def test_bridge_serves_only_its_commands_to_the_app_page(self):
        names = ["secret_get\u0000", "secret_get ", " secret_get", "SECRET_GET", "secret-get", "../secret_get",
                 "plugin:opener|open_url|x", "plugin:opener|open_url\n", "plugin:opener%7Copen_url",
                 "plugin:opener|reveal_item_in_dir", "plugin:event|listen", "秘密_get", "<script>", "\"secret_get\"",
                 "", "x" * 10000]
        c = self.client(script=f"""
            const b = window.__QUORVEL_BRIDGE__;
            const out = {{ rawHandlers: typeof window.webkit, refused: [] }};
            for (const name of {json.dumps(names)}) {{
              try {{ await b.invoke(name, {{ key: 'odd', value: 'x' }}); out.refused.push([name, 'RESOLVED']); }}
              catch (e) {{ out.refused.push([name, e.message]); }}
            }}
            try {{ await b.invoke(42, {{}}); }} catch (e) {{ out.number = e.message; }}
            out.stillEmpty = await b.invoke('secret_get', {{ key: 'odd' }});
            try {{ Object.defineProperty(window, '__QUORVEL_BRIDGE__', {{ value: {{}} }}); out.replaced = true; }}
            catch (e) {{ out.replaced = false; }}
            return out;""")
        out = c.result()
        # The native handler is reachable only from the bridge's private script world.
        self.assertEqual(out["rawHandlers"], "undefined")
        for name, message in out["refused"]:
            with self.subTest(name=name[:40]):
                if "\u0000" in name:
                    # The text is cut at the NUL on its way back; the call is still refused.
                    self.assertTrue(message.startswith("Command secret_get"), message)
                else:
                    self.assertEqual(message, "Command " + name + " not found")
        self.assertEqual(out["number"], "Command 42 not found")
        self.assertIsNone(out["stillEmpty"], "a refused call reached the store")
        self.assertFalse(out["replaced"])

    def test_policy_header_on_html_answers_only(self):
        c = self.client(script=r"""
            const script = document.querySelector('script[type=module][src]').getAttribute('src');
            const style = document.querySelector('link[rel=stylesheet]').getAttribute('href');
            const text = await (await fetch(script)).text();
            const logo = (text.match(/\/assets\/logo-[^"'`]+\.png/) || [null])[0];
            const out = { rendered: document.getElementById('root').childElementCount > 0, answers: {} };
            for (const p of ['/', '/index.html', '/index', '/assets/', '/nothing/here', '/%FF%FE', '/a.json',
                             script, script + '?v=1#x', style, logo]) {
              const r = await fetch(p);
              const body = new Uint8Array(await r.arrayBuffer());
              out.answers[p] = { status: r.status, type: r.headers.get('content-type'),
                                 csp: r.headers.get('content-security-policy'), size: body.length };
            }
            const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
            out.scriptHash = "'sha256-" + btoa(String.fromCharCode(...new Uint8Array(digest))) + "'";
            out.logo = logo;
            return out;""")
        out = c.result()
        self.assertTrue(out["rendered"], "the interface script did not run under the policy")
        self.assertIsNotNone(out["logo"])
        # The whole policy of the profile, exactly, with the script hash added to script-src.
        expected = "; ".join(d + " " + out["scriptHash"] if d.split(" ", 1)[0] == "script-src" else d
                             for d in configured_policy().split("; "))
        self.assertEqual(out["answers"]["/"]["csp"], expected)
        html = [p for p, a in out["answers"].items() if a["type"] == "text/html"]
        self.assertGreaterEqual(len(html), 7)
        for path, a in out["answers"].items():
            with self.subTest(path=path):
                self.assertEqual(a["status"], 200)
                if a["type"] == "text/html":
                    policy = dict((d.split(" ", 1) + [""])[:2] for d in a["csp"].split("; "))
                    self.assertEqual(policy["default-src"], "'self'")
                    self.assertEqual(policy["script-src"].split(), ["'self'", out["scriptHash"]])
                    self.assertNotIn("'unsafe-eval'", a["csp"])
                else:
                    self.assertIsNone(a["csp"], "a policy header on " + a["type"])
        self.assertEqual(out["answers"][out["logo"]]["type"], "image/png")

    def test_injected_inline_script_does_not_run(self):
        c = self.client(script=r"""
            window.__ran = [];
            const violations = [];
            document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
            const s = document.createElement('script');
            s.textContent = "window.__ran.push('element')";
            document.body.append(s);
            const holder = document.createElement('div');
            holder.innerHTML = `<img src="data:," onerror="window.__ran.push('handler')">` +
                               `<img src="data:," onload="window.__ran.push('handler')">`;
            document.body.append(holder);
            let evalRan = false;
            try { eval("evalRan = true"); } catch (e) {}
            try { new Function("window.__ran.push('function')")(); } catch (e) {}
            setTimeout("window.__ran.push('timer')", 0);
            const a = document.createElement('a');
            a.href = "javascript:window.__ran.push('url')";
            document.body.append(a);
            a.click();
            // Each of the six attempts that would run something (the image that fails to load never
            // fires its onload) is reported once it has been blocked; a script that ran would have
            // done so before its report.
            for (const end = Date.now() + 30000; violations.length < 6 && Date.now() < end; )
              await new Promise((r) => setTimeout(r, 20));
            return { ran: window.__ran, evalRan, violations };""")
        out = c.result()
        self.assertEqual(out["ran"], [])
        self.assertFalse(out["evalRan"])
        self.assertEqual(len(out["violations"]), 6, out["violations"])
        self.assertIn("script-src", " ".join(out["violations"]))

    def test_downloads_are_refused(self):
        # A desktop with a downloads folder, where a download would otherwise land.
        home = private_dir("quorvel-home-")
        self.addCleanup(shutil.rmtree, home, True)
        downloads = os.path.join(home, "Downloads")
        os.makedirs(downloads)
        os.makedirs(os.path.join(home, "config"))
        with open(os.path.join(home, "config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="%s"\n' % downloads)
        c = self.client(home=home, script=r"""
            const a = document.createElement('a');
            a.href = '/index.html';
            a.download = 'saved-page.html';
            document.body.append(a);
            a.click();
            return location.href;""")
        self.assertEqual(c.result(), "app://localhost/")
        self.assertEqual(c.wait_for("QUORVEL-TEST-DOWNLOAD "), "app://localhost/index.html")
        # Once the download has ended, whatever it would have written is there.
        destination = c.wait_for("QUORVEL-TEST-DOWNLOAD-ENDED")
        self.assertEqual(destination, "", "the download was given a file")
        written = [os.path.join(d, f) for d, _, files in os.walk(c.home) for f in files if "saved-page" in f]
        self.assertEqual(written, [])

    def test_permission_requests_are_denied(self):
        c = self.client(script=r"""
            const out = {};
            out.geolocation = await new Promise((r) => navigator.geolocation.getCurrentPosition(
                () => r('granted'), (e) => r(e.code === e.PERMISSION_DENIED ? 'denied' : 'error ' + e.code)));
            out.notifications = await Notification.requestPermission();
            out.clipboardRead = await navigator.clipboard.readText().then(() => 'granted', (e) => e.name);
            out.media = await navigator.mediaDevices.getUserMedia({ audio: true, video: true })
                .then(() => 'granted', (e) => e.name);
            out.devices = (await navigator.mediaDevices.enumerateDevices()).length;
            return out;""")
        out = c.result()
        self.assertEqual(out["geolocation"], "denied")
        self.assertEqual(out["notifications"], "denied")
        self.assertEqual(out["clipboardRead"], "NotAllowedError")
        # Without a capture device the request fails before any permission is asked; with one it
        # must be refused.
        if out["devices"]:
            self.assertEqual(out["media"], "NotAllowedError")
        else:
            self.assertNotEqual(out["media"], "granted")


class RunsAlone:
    """A test class with this base gets a CTest entry of its own that runs with no other test."""


class ContextMenu(RunsAlone, unittest.TestCase):
    """Real right clicks on the shared display: no other test's window may lie over the spots it
    clicks."""

    def setUp(self):
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.cleanup()

    def client(self, **kw):
        c = Client(BINARY, **kw)
        self.clients.append(c)
        return c

    def test_context_menu_offers_only_editing(self):
        c = self.client(script=r"""
            document.body.innerHTML = '<p id=sel style="font-size:40px">selected words</p>' +
              '<a id=link href="/index.html" style="font-size:40px;display:block">a link</a>' +
              '<p id=text style="font-size:40px">plain text</p>' +
              '<input id=field value="typed" style="font-size:40px;width:300px">';
            const range = document.createRange();
            range.selectNodeContents(document.getElementById('sel'));
            getSelection().removeAllRanges();
            getSelection().addRange(range);
            const at = (id) => { const r = document.getElementById(id).getBoundingClientRect();
                                 return [Math.round(r.left + 20), Math.round(r.top + r.height / 2)]; };
            return { sel: at('sel'), link: at('link'), text: at('text'), field: at('field') };""")
        xid = c.window()
        spots = c.result()
        subprocess.run(["xdotool", "windowraise", xid], check=True)
        expected = [("sel", ["copy"]), ("link", []), ("text", []), ("field", ["cut", "copy", "paste", "select-all"])]
        for name, items in expected:
            with self.subTest(target=name):
                x, y = spots[name]
                subprocess.run(["xdotool", "mousemove", "--window", xid, str(x), str(y), "click", "3"], check=True)
                shown = c.wait_for("QUORVEL-TEST-CONTEXT-MENU").split()
                subprocess.run(["xdotool", "key", "Escape"], check=True)
                self.assertEqual(shown, items)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
