// Helpers put in front of every page script of the client tests. The page runs them as the body of
// an async function after each load. Waits are bounded only so a broken build fails, not hangs.
const API = 'http://127.0.0.1:3001/api/v1';
const KEY = 'accel.desktop.refreshToken';
const bridge = window.__QUORVEL_BRIDGE__;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const $ = (sel) => document.querySelector(sel);
const $$ = (sel) => [...document.querySelectorAll(sel)];

async function until(check, what) {
  for (const end = Date.now() + 60000; Date.now() < end;) {
    const v = await check();
    if (v) return v;
    await sleep(50);
  }
  throw new Error('the page never showed ' + what + '; body: ' + document.body.innerText.slice(0, 300));
}

async function click(sel, what = sel) {
  const el = await until(() => (typeof sel === 'function' ? sel() : $(sel)), what);
  el.click();
  return el;
}

// As typing does: the value through the element's own setter, then an input event.
function type(el, value) {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
  el.dispatchEvent(new Event('input', { bubbles: true }));
}

function choose(select, value) {
  select.value = value;
  select.dispatchEvent(new Event('change', { bubbles: true }));
}

// Which of the two top-level views is up: the sign-in form or the tabs.
const screen = () => ($('form.si-sheet') ? 'signin' : $('nav.dock') || $('.back') ? 'tabs' : null);

const onConnectTab = () => $('button.toggle') && $('nav.dock');

async function signIn(email, password, remember = true) {
  await until(() => $('form.si-sheet'), 'the sign-in form');
  type($('input[name=email]'), email);
  type($('input[name=password]'), password);
  const box = $('form.si-sheet input[type=checkbox]');
  if (box.checked !== remember) box.click();
  const submit = await until(() => {
    const b = $('form.si-sheet button[type=submit]');
    return b && !b.disabled && b;
  }, 'an enabled submit button');
  submit.click();
  await until(onConnectTab, 'the connect tab after signing in');
}

function storage() {
  const out = {};
  for (let i = 0; i < localStorage.length; i++) out[localStorage.key(i)] = localStorage.getItem(localStorage.key(i));
  return out;
}

const tab = (i) => click(() => $$('nav.dock button')[i], 'tab ' + i);
const back = () => click('button.back', 'a Back button');

// Tells the test driver that a screen is ready to be photographed and waits for its go-ahead; the
// driver sees the request in the service's request log and answers by arming the "go" path.
async function shot(name) {
  await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined)));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await fetch(API + '/__client-test/shot/' + name).catch(() => undefined);
  for (const end = Date.now() + 120000; Date.now() < end;) {
    if (
      await fetch(API + '/__client-test/go/' + name).then(
        (r) => r.ok,
        () => false,
      )
    )
      return;
    await sleep(100);
  }
  throw new Error('the driver never took the screenshot ' + name);
}
