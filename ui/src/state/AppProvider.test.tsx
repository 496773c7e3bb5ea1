import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/preact';
import { clearSession } from '../api';
import { AppProvider, useApp, useConnection, type AppState } from '.';
import { envelope, installBridge, stubFetch, user } from '../../../tests/ui/stateKit';

const KEY = 'accel.desktop.prefs';
let app: AppState;
const seen: AppState[] = [];

function Probe() {
  app = useApp();
  seen.push(app);
  return (
    <p>
      <span data-testid="toast">{app.toastText}</span>
      <span data-testid="me">{app.me?.email ?? 'nobody'}</span>
    </p>
  );
}

async function mount() {
  const view = render(
    <AppProvider>
      <Probe />
    </AppProvider>,
  );
  await act(async () => {}); // restore with no stored token settles after the bridge answers
  return view;
}

const root = document.documentElement;

beforeEach(() => {
  localStorage.clear();
  seen.length = 0;
  root.removeAttribute('data-theme');
  root.removeAttribute('lang');
  root.removeAttribute('style');
  installBridge();
});
afterEach(() => {
  cleanup();
  clearSession();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('AppProvider document effects', () => {
  it('applies stored language and theme, then follows changes; the title stays the product name', async () => {
    localStorage.setItem(KEY, '{"locale":"zh-TW","theme":"dark"}');
    await mount();
    expect(root.lang).toBe('zh-TW');
    expect(document.title).toBe('翎骁加速器');
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.style.getPropertyValue('--brand-primary').toLowerCase()).toBe('#d8322b');

    await act(() => app.setPref('locale', 'en'));
    expect(root.lang).toBe('en');
    expect(document.title).toBe('翎骁加速器');

    await act(() => app.setPref('theme', 'light'));
    expect(root.getAttribute('data-theme')).toBe('light');
    await act(() => app.setPref('theme', 'system'));
    expect(root.hasAttribute('data-theme')).toBe(false);
  });
});

describe('setPref', () => {
  it('writes nothing until the first change, then every call, each on top of the one before', async () => {
    const stored = '{"extra":1, "socksPort":"abc"}';
    localStorage.setItem(KEY, stored);
    await mount();
    expect(localStorage.getItem(KEY)).toBe(stored);

    await act(() => {
      app.setPref('lan', false);
      app.setPref('socks', true);
    });
    expect(JSON.parse(localStorage.getItem(KEY)!)).toMatchObject({
      lan: false,
      socks: true,
      socksPort: 'abc',
      extra: 1,
    });
    expect(localStorage.getItem(KEY)).toMatch(/^\{"locale":"en","theme":"system",.*"trayOnClose":true,"extra":1\}$/);

    // an unchanged value is written as well
    localStorage.removeItem(KEY);
    await act(() => app.setPref('socks', true));
    expect(JSON.parse(localStorage.getItem(KEY)!)).toMatchObject({ socks: true });
  });

  it('keeps the change in memory when the write fails', async () => {
    const setItem = vi.fn(() => {
      throw new Error('quota');
    });
    vi.stubGlobal('localStorage', { getItem: () => null, setItem, removeItem: () => {} });
    await mount();
    await act(() => app.setPref('theme', 'dark'));
    expect(app.prefs.theme).toBe('dark');
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(setItem).toHaveBeenCalled();
  });

  it('keeps operations stable and renews t only with the locale', async () => {
    await mount();
    const first = app;
    await act(() => app.toast('hi'));
    expect(app).not.toBe(first);
    for (const k of ['t', 'setMe', 'setPref', 'reloadMe', 'logout', 'toast'] as const) expect(app[k]).toBe(first[k]);
    expect(app.t('tabs.accel')).toBe('Connect');
    // A key outside the catalog only reaches t past the type check; it shows as itself.
    expect(app.t('home.nosuchkey' as never)).toBe('client.home.nosuchkey');

    await act(() => app.setPref('locale', 'zh-CN'));
    expect(app.t).not.toBe(first.t);
    expect(app.t('tabs.accel')).toBe('连接');
  });
});

describe('toast', () => {
  it.each([
    [
      'a different text replaces the first and keeps its full time',
      'B',
      [
        ['B', 3399],
        ['', 3400],
      ],
    ],
    [
      'the same text twice disappears 2400 ms after the first call',
      'A',
      [
        ['A', 2399],
        ['', 2400],
      ],
    ],
  ] as const)('%s', async (_name, second, checkpoints) => {
    vi.useFakeTimers();
    await mount();
    const shown = () => screen.getByTestId('toast').textContent;
    await act(() => app.toast('A'));
    await act(() => {
      vi.advanceTimersByTime(1000);
    });
    await act(() => app.toast(second));
    let now = 1000;
    for (const [text, at] of checkpoints) {
      await act(() => {
        vi.advanceTimersByTime(at - now);
      });
      now = at;
      expect(shown(), `at ${at} ms`).toBe(text);
    }
  });
});

describe('session', () => {
  it('useApp outside the provider fails with a clear message', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('AppProvider missing');
  });

  it('reloadMe replaces me, and raises a failure leaving me as it was', async () => {
    const fresh = { ...user, isVip: true };
    let answer = () => envelope(fresh);
    stubFetch({ 'GET /me': () => answer() });
    await mount();
    await act(() => app.setMe(user));
    await act(() => app.reloadMe());
    expect(app.me).toEqual(fresh);

    answer = () => envelope(null, 2001, 400);
    await act(() => expect(app.reloadMe()).rejects.toThrow('refused'));
    expect(app.me).toEqual(fresh);
  });

  it('an expiry broadcast during a session empties me', async () => {
    stubFetch({ 'GET /me': () => envelope(null, 1001, 401) });
    await mount();
    await act(() => app.setMe(user));
    await act(() => expect(app.reloadMe()).rejects.toThrow());
    expect(screen.getByTestId('me').textContent).toBe('nobody');
  });

  it('a user record that arrives after sign-out does not sign the user back in', async () => {
    let answer!: (r: Response) => void;
    stubFetch({ 'GET /me': () => new Promise<Response>((resolve) => (answer = resolve)) });
    await mount();
    await act(() => app.setMe(user));
    let pending!: Promise<void>;
    await act(() => {
      pending = app.reloadMe();
    });
    await act(() => app.logout());
    await act(async () => {
      answer(envelope(user));
      await pending;
    });
    expect(app.me).toBeNull();
  });

  it('logout stops the engine without waiting, removes the stored token and empties me', async () => {
    vi.useFakeTimers();
    const { calls } = installBridge({ 'accel.desktop.refreshToken': 'r1' });
    stubFetch({});
    await mount();
    const { core } = app;
    await act(() => app.setMe(user));
    await act(async () => {
      void core.start({ nodeId: null, mode: 'smart' });
      await vi.advanceTimersByTimeAsync(1400);
    });
    expect(core.snapshot().status).toBe('connected');

    await act(() => app.logout());
    expect(app.me).toBeNull();
    expect(core.snapshot().status).toBe('disconnecting');
    expect(calls).toContainEqual(
      expect.objectContaining({ command: 'secret_delete', args: { key: 'accel.desktop.refreshToken' } }),
    );
    await act(async () => {
      await vi.advanceTimersByTimeAsync(700);
    });
    expect(core.snapshot().status).toBe('disconnected');
  });
});

describe('what the user is told about the session', () => {
  const refreshed = (refreshToken: string) => () => envelope({ accessToken: 'a-' + refreshToken, refreshToken, user });
  const until = (check: () => boolean) => vi.waitFor(() => expect(check()).toBe(true), { timeout: 3000, interval: 5 });

  it('a stored sign-in the service refuses at start: the sign-in screen, with one word of why', async () => {
    localStorage.setItem(KEY, '{"locale":"en"}');
    installBridge({ 'accel.desktop.refreshToken': 'r-refused-at-start' });
    stubFetch({ 'POST /auth/refresh': () => envelope(null, 1005, 401) });
    await mount();
    await until(() => app.ready && app.toastText !== '');
    expect(app.me).toBeNull();
    expect(app.toastText).toBe('Your sign-in has ended. Please sign in again.');
  });

  it('a session the service ends: disconnected, signed out and told once, in the language in force', async () => {
    localStorage.setItem(KEY, '{"locale":"zh-TW"}');
    installBridge({ 'accel.desktop.refreshToken': 'r-start' });
    let refresh = refreshed('r-ended-later');
    stubFetch({ 'POST /auth/refresh': () => refresh(), 'GET /me': () => envelope(null, 1005, 401) });
    await mount();
    await until(() => app.ready);
    expect(app.me).toEqual(user);
    expect(app.toastText).toBe('');
    vi.useFakeTimers();
    const { core } = app;
    await act(async () => {
      void core.start({ nodeId: null, mode: 'smart' });
      await vi.advanceTimersByTimeAsync(1400);
    });
    refresh = () => envelope(null, 1005, 401);
    await act(async () => {
      // The screen that made the call shows its error, as the home screen does.
      await app.reloadMe().catch((e: Error) => app.toast(e.message));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(app.me).toBeNull();
    expect(core.snapshot().status).toBe('disconnecting');
    const notice = '登入已失效，請重新登入。';
    expect(app.toastText).toBe(notice);
    expect(seen.filter((s, i) => s.toastText === notice && seen[i - 1]?.toastText !== notice)).toHaveLength(1);
  });

  it('a store that refuses the renewed token: signed in for the run, and told that it will not be remembered', async () => {
    localStorage.setItem(KEY, '{"locale":"en"}');
    // A store that reads but will not write (a locked collection).
    installBridge({ 'accel.desktop.refreshToken': 'r-kept-before' }).failing.add('secret_set');
    stubFetch({ 'POST /auth/refresh': refreshed('r-not-kept') });
    await mount();
    await until(() => app.ready && app.toastText !== '');
    expect(app.me).toEqual(user);
    expect(app.toastText).toBe(
      "Your sign-in can't be remembered on this computer; you'll need to sign in again next time.",
    );
  });
});

describe('useConnection', () => {
  it('re-renders with each new snapshot', async () => {
    function Status() {
      return <output>{useConnection().status}</output>;
    }
    render(
      <AppProvider>
        <Probe />
        <Status />
      </AppProvider>,
    );
    expect(screen.getByRole('status').textContent).toBe('disconnected');
    await act(() => app.core.set({ status: 'connecting' }));
    expect(screen.getByRole('status').textContent).toBe('connecting');
  });
});
