// Page scripts for the benchmark. The client's are run by its test program (quorvel-test) as the body of an
// async function after load-finished; they only observe and click. The floors' pages carry their
// own script and report through the floor's "floor" message handler. Both collect the same
// milestones the same way; all times are wall-clock milliseconds since the epoch, so the launcher
// can subtract its own spawn time.

// Milestones from the page's own timing records (WebKit keeps no resource timing for the app
// scheme, so the script's own arrival is not among them). `evaluated` is DOMContentLoaded, which
// waits for the module script to be evaluated (and, for the client, for its first render and
// layout effects, which run inside the evaluation).
const collect = `
const milestones = () => {
  const o = performance.timeOrigin;
  const at = (x) => (typeof x === 'number' && x > 0 ? o + x : null);
  const nav = performance.getEntriesByType('navigation')[0];
  const res = performance.getEntriesByType('resource');
  const fetches = res.filter((e) => e.initiatorType === 'fetch' || e.initiatorType === 'xmlhttprequest')
    .sort((a, b) => a.startTime - b.startTime);
  const first = fetches[0];
  const fcp = performance.getEntriesByType('paint').find((x) => x.name === 'first-contentful-paint');
  return {
    navStart: o,
    docReceived: nav ? at(nav.responseEnd) : null,
    paint: fcp ? { name: fcp.name, at: at(fcp.startTime) } : null,
    evaluated: nav ? at(nav.domContentLoadedEventStart) : null,
    sent: first ? at(first.startTime) : null,
    answered: first ? at(first.responseEnd) : null,
    requests: fetches.map((e) => [e.name.replace(/^.*\\/api\\/v1/, ''), at(e.startTime), at(e.responseEnd)]),
  };
};
`;

const prelude = `
const epoch = () => performance.timeOrigin + performance.now();
const hookStart = epoch();
const firstPaint = () => {
  const e = performance.getEntriesByType('paint');
  const f = e.find((x) => x.name === 'first-contentful-paint') || e.find((x) => x.name === 'first-paint');
  return f ? { name: f.name, at: performance.timeOrigin + f.startTime } : null;
};
// Resolves at the microtask after the DOM first satisfies test(); "already" when it did before we looked.
const waitFor = (test, timeoutMs) => new Promise((resolve, reject) => {
  const hit = test();
  if (hit) return resolve({ at: epoch(), already: true, el: hit });
  const timer = setTimeout(() => { obs.disconnect(); reject(new Error('timed out waiting for the page')); }, timeoutMs);
  const obs = new MutationObserver(() => {
    const h = test();
    if (!h) return;
    obs.disconnect();
    clearTimeout(timer);
    resolve({ at: epoch(), already: false, el: h });
  });
  obs.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
});
// Start of the frame that paints the state just reached (rAF runs before that frame's paint).
const frameAfter = (fallback) => new Promise((resolve) => {
  const t = setTimeout(() => resolve(fallback), 1000);
  requestAnimationFrame(() => { clearTimeout(t); resolve(epoch()); });
});
const signInReady = () => {
  const b = document.querySelector('form button[type="submit"]');
  return b && !b.disabled && document.querySelector('form input[type="email"]') ? b : null;
};
const connectTab = () => (document.querySelector('nav.dock') && document.querySelector('button.toggle')) || null;
// The document as drawn, for the floors that show the same screen: the root element's attributes,
// the head without scripts, the body.
const outer = (root) => [...root.children].filter((e) => e.tagName !== 'SCRIPT').map((e) => e.outerHTML).join('');
// With a sign-in form, also that screen as it stands while its configuration is loading: password
// mode without the tabs, the submit button disabled.
const beforeConfig = () => {
  if (!document.querySelector('form button[type="submit"]')) return null;
  const body = document.body.cloneNode(true);
  body.querySelectorAll('.si-tabs').forEach((e) => e.remove());
  body.querySelector('form button[type="submit"]').disabled = true;
  // The tabs are the form's first child once the configuration offers both ways in.
  return { body: outer(body), tabs: document.querySelector('form > .si-tabs')?.outerHTML ?? '' };
};
const captured = () => ({
  attrs: [...document.documentElement.attributes].map((a) => [a.name, a.value]),
  head: [...document.head.children].filter((e) => e.tagName !== 'SCRIPT').map((e) => e.outerHTML).join(''),
  body: outer(document.body),
  beforeConfig: beforeConfig(),
});
${collect}
`;

const scenarios = {
  signin: `
const s = await waitFor(signInReady, 30000);
const shown = await frameAfter(s.at);
return { hookStart, paint: firstPaint(), ready: shown, readyDom: s.at, already: s.already, ...milestones() };
`,
  restore: `
const s = await waitFor(connectTab, 30000);
const shown = await frameAfter(s.at);
return { hookStart, paint: firstPaint(), ready: shown, readyDom: s.at, already: s.already, ...milestones() };
`,
  'capture-signin': `
await waitFor(signInReady, 30000);
await frameAfter(0);
return captured();
`,
  'capture-restore': `
await waitFor(connectTab, 30000);
await frameAfter(0);
return captured();
`,
  // Connected for a few seconds, so that its figures are what a user sees; the focus is put back
  // where it was at the start, as the screen a user comes back to shows no focus ring.
  'capture-connected': `
const s = await waitFor(connectTab, 30000);
s.el.click();
await waitFor(() => document.querySelector('button.toggle[data-state="connected"]'), 30000);
await new Promise((r) => setTimeout(r, 3000));
s.el.blur();
await frameAfter(0);
return captured();
`,
  connect: `
const s = await waitFor(connectTab, 30000);
s.el.click();
const c = await waitFor(() => document.querySelector('button.toggle[data-state="connected"]'), 30000);
return { hookStart, paint: firstPaint(), ready: c.at, already: false };
`,
};

/** @param {keyof typeof scenarios} name */
export function hookScript(name) {
  return prelude + scenarios[name];
}

/**
 * The floors' pages: what the sign-in screen and the restore cannot avoid, and nothing more.
 * `config`: one GET of the sign-in configuration with the client's headers (so the same CORS
 * preflight), its answer painted. `restore`: the stored refresh token read through the native side,
 * then the renewal POST with the client's headers, its answer painted.
 * @param {'config' | 'restore'} kind
 * @param {{ api: string, brand: string, lang: string, secretKey: string }} o
 */
export function floorPage(kind, o, screen) {
  return `${floorHead(screen)}
<body><div id="root">翎骁加速器</div><div id="answer"></div>
<script>
${floorScript(kind, o, screen)}
</script></body></html>`;
}

/**
 * The same page under the client's document rules: no inline script, its script a module file of
 * the page's origin at `src`, loaded as the client loads its own. With `start` (sign-in with a
 * screen only), it also starts as the client must: the loading view drawn first, the stored session
 * read through the native side beside the GET, and the screen drawn once both have answered (the
 * client cannot tell that nobody is signed in before that read has answered).
 * With `bound`, the sign-in floor draws its screens through `draw` (see `markupDraw`).
 * @param {'config' | 'restore'} kind
 * @param {{ api: string, brand: string, lang: string, secretKey: string }} o
 * @returns {{ page: string, script: string }}
 */
export function floorModulePage(kind, o, screen, src, start = false, bound = false, draw = markupDraw) {
  const tag = `<script type="module" crossorigin src="${attr(src)}"></script>`;
  return {
    page: `${floorHead(screen, tag)}
<body><div id="root">翎骁加速器</div><div id="answer"></div></body></html>`,
    script: bound
      ? kind === 'restore'
        ? boundRestoreScript(o, screen)
        : boundScript(o, screen, draw)
      : (start && screen ? `document.body.innerHTML = ${JSON.stringify(loadingView(screen))};\n` : '') +
        floorScript(kind, o, screen, start),
  };
}

/**
 * The sign-in start as the client is bound to make it, beyond the module floor's: the stored
 * preferences read from local storage before the first text (they choose its language), the stored
 * session read through the client's own bridge object and relay (run by the floor's --bridge), and,
 * when that read answers before the configuration, the sign-in screen as it stands while the
 * configuration loads (no tabs, submit disabled), completed once the configuration is in.
 */
const boundStart = (screen, o, draw = markupDraw) => `${draw.head}${collect}
const epoch = () => performance.timeOrigin + performance.now();
void localStorage.getItem('accel.desktop.prefs');
${draw.show(loadingView(screen))}
const headers = { 'X-Brand': ${JSON.stringify(o.brand)}, 'Accept-Language': ${JSON.stringify(o.lang)} };
const loaded = new Promise((r) => (document.readyState === 'loading' ? addEventListener('DOMContentLoaded', r) : r()));
const bridge = (cmd, args) => window.__QUORVEL_BRIDGE__.invoke(cmd, args);`;

// `extra`: more members of the report, as written in an object literal.
const boundReport = (extra = '') => `
  .then(async ([readyDom, ready]) => {
    await loaded;
    window.webkit.messageHandlers.floor.postMessage(JSON.stringify({ ok: true, readyDom, ready, ${extra} ...milestones() }));
  }, (e) => window.webkit.messageHandlers.floor.postMessage(JSON.stringify({ ok: false, error: String(e) })));`;

/**
 * The restore as the client is bound to make it: its start as above, the stored token read and the
 * close held (awaited before the renewal leaves) through the client's bridge, the renewal POST, the
 * new token handed to the store, then the Connect tab.
 */
function boundRestoreScript(o, screen) {
  return `${boundStart(screen, o)}
bridge('secret_get', { key: ${JSON.stringify(o.secretKey)} })
  .then(async (token) => {
    await bridge('session_hold', { held: true });
    const res = await fetch(${JSON.stringify(o.api + '/auth/refresh')}, {
      method: 'POST',
      headers: { ...headers, 'Content-Type': 'application/json' },
      body: JSON.stringify({ refreshToken: token }),
    });
    const body = await res.json();
    if (body.code !== 0) throw new Error(body.message);
    void bridge('secret_set', { key: ${JSON.stringify(o.secretKey)}, value: body.data.refreshToken }).then(() =>
      bridge('session_hold', { held: false }),
    );
    document.body.innerHTML = ${JSON.stringify(screen.body)};
    const readyDom = epoch();
    return new Promise((r) => requestAnimationFrame(() => r([readyDom, epoch()])));
  })${boundReport()}`;
}

/**
 * How the bound floors draw: `show(html)` puts a screen's markup in the body; `complete(screen)`
 * turns what shows once both answers are in (the screen before its configuration when `early`, else
 * the loading view) into the completed screen. The markup floor changes only what the
 * configuration changes, as the client does.
 */
const markupDraw = {
  head: '',
  show: (html) => `document.body.innerHTML = ${JSON.stringify(html)};`,
  complete: (screen) => `if (early) {
      const form = document.querySelector('form');
      form.insertAdjacentHTML('afterbegin', ${JSON.stringify(screen.beforeConfig.tabs)});
      form.querySelector('button[type="submit"]').disabled = false;
    } else ${markupDraw.show(screen.body)}`,
};

function boundScript(o, screen, draw = markupDraw) {
  return `${boundStart(screen, o, draw)}
let configured = false;
const config = fetch(${JSON.stringify(o.api + '/auth/config')}, { headers })
  .then((res) => res.json())
  .then((body) => {
    if (body.code !== 0) throw new Error(body.message);
    configured = true;
  });
let early = false;
const stored = bridge('secret_get', { key: ${JSON.stringify(o.secretKey)} }).then(() => {
  early = !configured;
  if (early) ${draw.show(screen.beforeConfig.body)}
});
Promise.all([config, stored])
  .then(() => {
    ${draw.complete(screen)}
    const readyDom = epoch();
    return new Promise((r) => requestAnimationFrame(() => r([readyDom, epoch()])));
  })${boundReport('early,')}`;
}

// The client's loading view inside the same window frame as the captured screen.
function loadingView(screen) {
  const frame = screen.body.slice(0, screen.body.indexOf('<main'));
  const open = frame.split('<div').length - 1;
  return (
    frame +
    '<main class="screen"><h1 class="sr-only">翎骁加速器</h1><div class="loading" role="status">加载中…</div></main>' +
    '</div>'.repeat(open)
  );
}

function floorHead(screen, extra = '') {
  return `<!doctype html>${screen ? htmlTag(screen) : '<html lang="zh-CN">'}<head>${screen ? screen.head : '<meta charset="UTF-8"><title>翎骁加速器</title>'}${extra}</head>`;
}

function floorScript(kind, o, screen, readToken = false) {
  const get = `fetch(${JSON.stringify(o.api + '/auth/config')}, { headers })`;
  const request =
    kind === 'config'
      ? readToken
        ? `Promise.all([${get}, window.webkit.messageHandlers.secret.postMessage(${JSON.stringify(o.secretKey)})])
           .then(([res]) => res)`
        : get
      : `window.webkit.messageHandlers.secret.postMessage(${JSON.stringify(o.secretKey)})
           .then((token) => fetch(${JSON.stringify(o.api + '/auth/refresh')}, {
             method: 'POST',
             headers: { ...headers, 'Content-Type': 'application/json' },
             body: JSON.stringify({ refreshToken: token }),
           }))`;
  const show = kind === 'config' ? 'JSON.stringify(body.data)' : 'body.data.user.email';
  // With a screen: that screen's markup in place of the answer's text.
  const draw = screen
    ? `void body; document.body.innerHTML = ${JSON.stringify(screen.body)};`
    : `document.getElementById('answer').textContent = ${show};`;
  return `${collect}
const epoch = () => performance.timeOrigin + performance.now();
const headers = { 'X-Brand': ${JSON.stringify(o.brand)}, 'Accept-Language': ${JSON.stringify(o.lang)} };
const loaded = new Promise((r) => (document.readyState === 'loading' ? addEventListener('DOMContentLoaded', r) : r()));
${request}
  .then((res) => res.json())
  .then((body) => {
    if (body.code !== 0) throw new Error(body.message);
    ${draw}
    const readyDom = epoch();
    return new Promise((r) => requestAnimationFrame(() => r([readyDom, epoch()])));
  })
  .then(async ([readyDom, ready]) => {
    await loaded;
    window.webkit.messageHandlers.floor.postMessage(JSON.stringify({ ok: true, readyDom, ready, ...milestones() }));
  }, (e) => window.webkit.messageHandlers.floor.postMessage(JSON.stringify({ ok: false, error: String(e) })));`;
}

// The simulated engine's wait between "connecting" and "connected".
const connectWaitMs = 1400;
const attr = (v) => v.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
/** @param {{ attrs: [string, string][] }} screen */
function htmlTag(screen) {
  return `<html ${screen.attrs.map(([k, v]) => `${k}="${attr(v)}"`).join(' ')}>`;
}

/**
 * The connected Connect tab as it was drawn, and once a second what the client changes then: each
 * of its one-second figures as a new text node (the same count, the same widths). Like the client,
 * the tick rests while the page is hidden and catches up in one step when shown. With `heapObjects`,
 * the page also keeps that many small script objects, a heap of the kind the client's script keeps,
 * so that its web process maps more, nearer the client's. With `switched`, the switch is first drawn
 * off and then turned on as the client's connect turns it (connecting for the engine's wait, then
 * connected), so that its transitions and its animation run once, as in every connected client:
 * once a document has an animation timeline (any transition or animation makes one), the engine
 * arms a timer one frame after each of its later frames.
 * @param {{ attrs: [string, string][], head: string, body: string }} screen
 * @param {{ heapObjects?: number, switched?: boolean }} [o]
 */
export function screenTickPage(screen, { heapObjects = 0, switched = false } = {}) {
  return `<!doctype html>${htmlTag(screen)}<head>${screen.head}</head><body>${screen.body}
<script>
${
  switched
    ? `const toggle = document.querySelector('button.toggle');
toggle.dataset.state = 'disconnected';
requestAnimationFrame(() => setTimeout(() => {
  toggle.dataset.state = 'connecting';
  setTimeout(() => (toggle.dataset.state = 'connected'), ${connectWaitMs});
}));
`
    : ''
}const figures = [...document.querySelectorAll('.hm-time > span > span, .hm-chip > span > span')];
if (figures.length !== 4) throw new Error('the Connect tab has ' + figures.length + ' one-second figures, not 4');
const first = figures.map((e) => e.textContent);
${heapObjects ? `// Kept for the page's life, as a client keeps its script's objects.\nwindow.retained = Array.from({ length: ${heapObjects} }, (_, i) => ({ i, s: 'k' + i, f() { return i; } }));\n` : ''}const t0 = performance.now();
let id = 0;
const draw = () => {
  const n = Math.floor((performance.now() - t0) / 1000);
  figures.forEach((e, i) => {
    const next = document.createElement('span');
    next.textContent = first[i].replace(/\\d/g, (d) => String((Number(d) + n) % 10));
    e.replaceWith(next);
    figures[i] = next;
  });
};
const run = () => {
  clearInterval(id);
  if (!document.hidden) {
    draw();
    id = setInterval(draw, 1000);
  }
};
document.addEventListener('visibilitychange', run);
run();
</script></body></html>`;
}
