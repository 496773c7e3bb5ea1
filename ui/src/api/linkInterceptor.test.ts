import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

const script = readFileSync(resolve(__dirname, '../../../native/bridge/link_interceptor.js'), 'utf8');

const invoke = vi.fn((_cmd: string, _args: Record<string, unknown>) => Promise.resolve(null));
// What reached the default action after every listener ran.
let defaultPrevented: boolean[] = [];

beforeAll(() => {
  // The script registers one window listener for the life of the document, like in the web view.
  // eslint-disable-next-line @typescript-eslint/no-implied-eval -- runs the script as the web view injects it
  (new Function(script) as () => void)();
  window.addEventListener('click', (e) => defaultPrevented.push(e.defaultPrevented));
  // Keep happy-dom from navigating (and fetching) on anchor clicks.
  window.addEventListener('click', (e) => e.preventDefault());
  const dom = (
    window as unknown as { happyDOM?: { settings: { navigation: { disableMainFrameNavigation: boolean } } } }
  ).happyDOM;
  if (dom) dom.settings.navigation.disableMainFrameNavigation = true;
});

beforeEach(() => {
  window.__QUORVEL_BRIDGE__ = { invoke };
  invoke.mockClear();
  defaultPrevented = [];
});

afterEach(() => {
  document.body.innerHTML = '';
  document.head.querySelectorAll('base').forEach((b) => b.remove());
});

function anchor(attrs: Record<string, string>, text = 'link'): HTMLAnchorElement {
  const a = document.createElement('a');
  for (const [k, v] of Object.entries(attrs)) a.setAttribute(k, v);
  a.textContent = text;
  document.body.append(a);
  return a;
}

function click(target: Element, init: MouseEventInit = {}): void {
  target.dispatchEvent(
    new MouseEvent('click', { bubbles: true, composed: true, cancelable: true, button: 0, ...init }),
  );
}

describe('link interceptor', () => {
  it.each([
    [
      'plain click on _blank https',
      { href: 'https://example.com/a?b=1#c', target: '_blank' },
      {},
      'https://example.com/a?b=1#c',
    ],
    ['mailto', { href: 'mailto:someone@example.com', target: '_blank' }, {}, 'mailto:someone@example.com'],
    ['tel', { href: 'tel:+123', target: '_blank' }, {}, 'tel:+123'],
    ['http', { href: 'http://127.0.0.1:3000/register', target: '_blank' }, {}, 'http://127.0.0.1:3000/register'],
    ['Ctrl on a target-less anchor', { href: 'https://example.com/' }, { ctrlKey: true }, 'https://example.com/'],
    ['Shift on a target-less anchor', { href: 'https://example.com/' }, { shiftKey: true }, 'https://example.com/'],
    ['upper-case _BLANK', { href: 'https://example.com/', target: '_BLANK' }, {}, 'https://example.com/'],
  ])('opens externally: %s', (_name, attrs, init, expected) => {
    click(anchor(attrs), init);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: expected });
    expect(defaultPrevented).toEqual([true]);
  });

  it.each([
    ['secondary button', { href: 'https://example.com/', target: '_blank' }, { button: 2 }],
    ['middle button', { href: 'https://example.com/', target: '_blank' }, { button: 1 }],
    ['Alt held', { href: 'https://example.com/', target: '_blank' }, { altKey: true }],
    ['Meta held', { href: 'https://example.com/', target: '_blank' }, { metaKey: true }],
    ['plain click without target', { href: 'https://example.com/' }, {}],
    ['target _self', { href: 'https://example.com/', target: '_self' }, {}],
    ['no address', { target: '_blank' }, {}],
    ['javascript: scheme', { href: 'javascript:void 0', target: '_blank' }, {}],
    ['file: scheme', { href: 'file:///etc/passwd', target: '_blank' }, {}],
    ['data: scheme', { href: 'data:text/plain,x', target: '_blank' }, {}],
  ])('leaves the click alone: %s', (_name, attrs, init) => {
    click(anchor(attrs), init);
    expect(invoke).not.toHaveBeenCalled();
    expect(defaultPrevented).toEqual([false]);
  });

  it('leaves a click alone that a page handler already prevented', () => {
    const a = anchor({ href: 'https://example.com/', target: '_blank' });
    a.addEventListener('click', (e) => e.preventDefault());
    click(a);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('finds the anchor from a click on a nested element', () => {
    const a = anchor({ href: 'https://example.com/deep', target: '_blank' }, '');
    const span = document.createElement('span');
    a.append(span);
    click(span);
    expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: 'https://example.com/deep' });
  });

  it('takes the target from the first base element that has one', () => {
    document.head.insertAdjacentHTML('beforeend', '<base href="https://example.com/base/"><base target="_blank">');
    click(anchor({ href: 'page?x=1' }));
    expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: 'https://example.com/base/page?x=1' });
  });

  it("prefers the anchor's own target over the base target", () => {
    document.head.insertAdjacentHTML('beforeend', '<base target="_blank">');
    click(anchor({ href: 'https://example.com/', target: '_self' }));
    expect(invoke).not.toHaveBeenCalled();
  });

  it('reaches anchors inside a shadow root', () => {
    const host = document.createElement('div');
    document.body.append(host);
    const root = host.attachShadow({ mode: 'open' });
    const a = document.createElement('a');
    a.setAttribute('href', 'https://example.com/shadow');
    a.setAttribute('target', '_blank');
    const inner = document.createElement('b');
    a.append(inner);
    root.append(a);
    click(inner);
    expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: 'https://example.com/shadow' });
  });

  it('does not wait for or report a failed open, and the click stays prevented', async () => {
    invoke.mockImplementationOnce(() => Promise.reject(new Error('Not allowed to open url x')));
    click(anchor({ href: 'https://example.com/', target: '_blank' }));
    await Promise.resolve();
    expect(defaultPrevented).toEqual([true]);
  });

  it('leaves the click to the web view when there is no bridge object', () => {
    delete window.__QUORVEL_BRIDGE__;
    click(anchor({ href: 'https://example.com/', target: '_blank' }));
    expect(defaultPrevented).toEqual([false]);
  });
});
