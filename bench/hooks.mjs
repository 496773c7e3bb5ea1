// Page scripts for the client's test-build hook (run as the body of an async function after
// load-finished). They only observe and click; all times are wall-clock milliseconds since the
// epoch, so the launcher can subtract its own spawn time.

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
`;

const scenarios = {
  signin: `
const s = await waitFor(signInReady, 30000);
const shown = await frameAfter(s.at);
return { hookStart, paint: firstPaint(), ready: shown, readyDom: s.at, already: s.already };
`,
  restore: `
const s = await waitFor(connectTab, 30000);
const shown = await frameAfter(s.at);
return { hookStart, paint: firstPaint(), ready: shown, readyDom: s.at, already: s.already };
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
