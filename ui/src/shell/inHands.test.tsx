// The whole interface as a person uses it: real screens in the real shell, fakes only at fetch and the bridge.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Me } from '../api';
import {
  fakeBridge,
  fakeService,
  freeUser,
  ok,
  refuse,
  resetWorld,
  settle,
  watchEngine,
  type FakeBridge,
} from '../../../tests/ui/screenKit';
import { AppRoot } from './AppRoot';

const KEY = 'accel.desktop.refreshToken';
const vipUser: Me = { ...freeUser, isVip: true, vipExpiresAt: '2030-01-01T00:00:00Z' };
let bridge: FakeBridge;

beforeEach(() => {
  bridge = fakeBridge();
  bridge.secrets.set(KEY, 'r1');
  localStorage.setItem('accel.desktop.prefs', JSON.stringify({ locale: 'en' }));
});
afterEach(resetWorld);

const session = (user: Me = freeUser) => ({ accessToken: 'a1', refreshToken: 'r2', user });

async function start(user: Me = freeUser, routes: Parameters<typeof fakeService>[0] = {}) {
  const engine = watchEngine();
  const log = fakeService({
    'POST /auth/refresh': ok(session(user)),
    'GET /checkin': ok({ checkedInToday: false, rewardMinutes: 30 }),
    ...routes,
  });
  render(<AppRoot />);
  await screen.findByRole('navigation', { name: 'Tabs' });
  await settle();
  return { log, core: engine() };
}

const lineCard = () => screen.getByRole('button', { name: /^Line/ });
const dbl = (el: Element) => {
  fireEvent.click(el, { detail: 1 });
  fireEvent.click(el, { detail: 2 });
};

describe('a double click acts once, on the page it was aimed at', () => {
  it('on the line card opens the picker and stores nothing', async () => {
    await start(vipUser);
    fireEvent.click(lineCard(), { detail: 1 });
    const picked = await screen.findByRole('radio', { name: /Hong Kong 02/ });
    fireEvent.click(picked, { detail: 2 });
    expect(screen.getByRole('heading', { name: 'Choose a line' })).toBeTruthy();
    expect((JSON.parse(localStorage.getItem('accel.desktop.prefs')!) as { nodeId?: string }).nodeId ?? null).toBeNull();
  });

  it('on Auto pick does not reach the connect switch, and on a PLUS line does not stack the gate', async () => {
    const { core } = await start();
    fireEvent.click(lineCard());
    dbl(await screen.findByRole('radio', { name: /Auto pick/ }));
    await screen.findByRole('button', { name: 'Boost' });
    expect(core.snapshot().status).toBe('disconnected');
    fireEvent.click(lineCard());
    fireEvent.click(await screen.findByRole('radio', { name: /Tokyo 01/ }), { detail: 1 });
    const dialog = screen.getByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }), { detail: 2 });
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});

describe('focus follows the page', () => {
  it('starts a signed-in page on its heading, not on a tab of the dock', async () => {
    await start();
    expect(document.activeElement).toBe(screen.getByRole('heading', { level: 1, name: 'Connect' }));
  });

  it('Escape leaves each overlay page for the control that opened it; a dialog on the page goes first', async () => {
    await start();
    for (const opener of ['nodes', 'route'] as const) {
      const from = document.querySelector<HTMLElement>(`[data-opener=${opener}]`)!;
      fireEvent.click(from);
      await screen.findByRole('button', { name: 'Back' });
      fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
      await waitFor(() => expect(document.activeElement).toBe(document.querySelector(`[data-opener=${opener}]`)));
      expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();
    }
    fireEvent.click(lineCard());
    fireEvent.click(await screen.findByRole('radio', { name: /Tokyo 01/ }));
    fireEvent.keyDown(within(screen.getByRole('dialog')).getByRole('button', { name: 'Cancel' }), { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getByRole('heading', { name: 'Choose a line' })).toBeTruthy();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    fireEvent.click(await screen.findByRole('button', { name: 'Me' }));
    fireEvent.click(document.querySelector<HTMLElement>('[data-opener=account]')!);
    await screen.findByRole('button', { name: 'Back' });
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(document.activeElement).toBe(document.querySelector('[data-opener=account]')));
  });

  it('a change of language draws the page and the dock anew, named in the new language, focus kept in place', async () => {
    await start();
    fireEvent.click(screen.getByRole('button', { name: 'Me' }));
    const dockBefore = screen.getByRole('navigation', { name: 'Tabs' });
    const select = await screen.findByRole('combobox', { name: 'Language' });
    select.focus();
    fireEvent.change(select, { target: { value: 'zh-CN' } });
    await settle();
    const dockAfter = screen.getByRole('navigation', { name: '标签栏' });
    expect(dockAfter).not.toBe(dockBefore);
    expect(
      within(dockAfter)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['连接', '会员', '我的']);
    expect(document.activeElement).toBe(screen.getByRole('combobox', { name: '语言' }));
    expect(select.isConnected).toBe(false);
  });

  it('goes to the back button when the picker opens and back to the line card when it closes', async () => {
    await start();
    lineCard().focus();
    fireEvent.click(lineCard());
    const back = await screen.findByRole('button', { name: 'Back' });
    await waitFor(() => expect(document.activeElement).toBe(back));
    fireEvent.click(back);
    await waitFor(() => expect(document.activeElement).toBe(lineCard()));
    fireEvent.click(lineCard());
    fireEvent.click(await screen.findByRole('radio', { name: /Singapore 01/ }));
    await waitFor(() => expect(document.activeElement).toBe(lineCard()));
  });

  it('stays on the check-in card and the test button while they are busy', async () => {
    await start(freeUser, { 'POST /checkin': ok({ rewardMinutes: 30 }), 'GET /me': ok(freeUser) });
    const card = await screen.findByRole('button', { name: /Check in today/ });
    card.focus();
    fireEvent.click(card);
    await screen.findByRole('button', { name: /Already checked in/ });
    expect(document.activeElement?.textContent).toMatch(/Already checked in/);
    expect(screen.getByRole('button', { name: /Already checked in/ }).getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(lineCard());
    const test = await screen.findByRole('button', { name: 'Test' });
    test.focus();
    fireEvent.click(test);
    expect(test.getAttribute('aria-disabled')).toBe('true');
    expect(document.activeElement).toBe(test);
  });

  it('lands on the sign-in form after signing out, not on the page body', async () => {
    fakeService({});
    await start(freeUser, { 'GET /auth/config': ok({ passwordLogin: true, codeLogin: true }) });
    fireEvent.click(screen.getByRole('button', { name: 'Me' }));
    const out = screen.getByRole('button', { name: 'Switch account' });
    out.focus();
    fireEvent.click(out);
    await screen.findByRole('button', { name: 'Enter' });
    await waitFor(() => expect(document.activeElement?.closest('main')).toBeTruthy());
  });
});

describe('access follows the account', () => {
  it('reloads the user record when the window comes back, at most every so often; failures change nothing', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let me: Me | Error = { ...freeUser, hasAccess: false };
    const { log } = await start(
      { ...freeUser, hasAccess: false },
      { 'GET /me': () => (me instanceof Error ? me : ok(me)) },
    );
    expect(screen.getByRole('button', { name: /Out of time/ })).toBeTruthy();
    const gets = () => log.filter((r) => r.path === '/me').length;
    me = { ...freeUser, hasAccess: true, isVip: true, vipExpiresAt: '2031-01-01T00:00:00Z' };
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60_000);
    });
    await act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await waitFor(() => expect(screen.queryByRole('button', { name: /Out of time/ })).toBeNull());
    expect(screen.getByText('PLUS')).toBeTruthy();
    await act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
      window.dispatchEvent(new Event('focus'));
    });
    await settle();
    expect(gets()).toBe(1);
    me = new TypeError('offline');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60_000);
    });
    await act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await settle();
    expect(gets()).toBe(2);
    expect(screen.getByText('PLUS')).toBeTruthy();
  });

  it('an answer without a user record keeps the user signed in', async () => {
    await start(freeUser, { 'GET /me': ok(null), 'POST /checkin': ok({ rewardMinutes: 30 }) });
    fireEvent.click(await screen.findByRole('button', { name: /Check in today/ }));
    await screen.findByRole('button', { name: /Already checked in/ });
    await settle();
    expect(screen.getByRole('navigation', { name: 'Tabs' })).toBeTruthy();
  });

  it('a session that expires while connected stops the engine', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    bridge.secrets.clear();
    const engine = watchEngine();
    fakeService({
      'GET /auth/config': ok({ passwordLogin: true, codeLogin: false }),
      'POST /auth/login': ok(session()),
    });
    render(<AppRoot />);
    fireEvent.input(await screen.findByLabelText('Email'), { target: { value: 'ada@example.com' } });
    fireEvent.input(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Enter' })).toHaveProperty('disabled', false));
    fireEvent.submit(screen.getByRole('button', { name: 'Enter' }).closest('form')!);
    await screen.findByRole('navigation', { name: 'Tabs' });
    const core = engine();
    fireEvent.click(screen.getByRole('button', { name: 'Boost' }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1500);
    });
    expect(core.snapshot().status).toBe('connected');
    fakeService({ 'GET /checkin': refuse(401, 1001, 'expired'), 'GET /auth/config': ok({ passwordLogin: true }) });
    fireEvent.click(screen.getByRole('button', { name: 'Plus' }));
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await screen.findByRole('button', { name: 'Enter' });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(800);
    });
    expect(core.snapshot().status).toBe('disconnected');
  });

  it('a remembered PLUS line is not used once the user is no longer PLUS', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    localStorage.setItem('accel.desktop.prefs', JSON.stringify({ locale: 'en', nodeId: 'jp-1' }));
    const { core } = await start(freeUser);
    expect(lineCard().textContent).toContain('Auto pick');
    fireEvent.click(screen.getByRole('button', { name: 'Boost' }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1500);
    });
    expect(core.snapshot().activeNodeId).toBe('hk-1');
    fireEvent.click(screen.getByRole('radio', { name: 'Full takeover' }));
    expect(core.snapshot().activeNodeId).toBe('hk-1');
  });
});

describe('start-up', () => {
  it('a renewal without a user record fetches the record rather than showing the sign-in screen', async () => {
    await start(freeUser, { 'POST /auth/refresh': ok({ ...session(), user: null }), 'GET /me': ok(freeUser) });
    expect(screen.getByText('Hi, ada')).toBeTruthy();
  });

  it('gives up on a renewal that never answers: sign-in screen with the e-mail, token kept', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    localStorage.setItem('accel.desktop.lastEmail', 'ada@example.com');
    fakeService({
      'POST /auth/refresh': () => new Promise(() => undefined),
      'GET /auth/config': ok({ passwordLogin: true }),
    });
    render(<AppRoot />);
    expect(screen.getByRole('status').textContent).toBe('Loading…');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(20_000);
    });
    expect((await screen.findByLabelText('Email')) as HTMLInputElement).toHaveProperty('value', 'ada@example.com');
    expect(bridge.secrets.get(KEY)).toBe('r1');
  });
});
