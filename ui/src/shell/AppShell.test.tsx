import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, within } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { clearSession } from '../api';
import { useApp } from '../state';
import { installBridge, refreshOk, stubFetch, user } from '../../../tests/ui/stateKit';
import { AppRoot } from './AppRoot';

// Stand-ins that expose exactly the navigation each screen is handed.
vi.mock('../screens/SignInScreen', () => ({
  SignInScreen: () => {
    const { setMe } = useApp();
    return (
      <section aria-label="Sign in">
        <button onClick={() => setMe(user)}>sign in</button>
      </section>
    );
  },
}));
vi.mock('../screens/HomeScreen', () => ({
  HomeScreen: ({ onOpen }: { onOpen: (t: 'buy' | 'nodes' | 'route') => void }) => {
    const { toast } = useApp();
    return (
      <section aria-label="Home">
        {(['buy', 'nodes', 'route'] as const).map((t) => (
          <button key={t} onClick={() => onOpen(t)}>
            open {t}
          </button>
        ))}
        <button onClick={() => toast('hello')}>toast</button>
      </section>
    );
  },
}));
vi.mock('../screens/PlansScreen', () => ({ PlansScreen: () => <section aria-label="Plans" /> }));
vi.mock('../screens/MeScreen', () => ({
  MeScreen: ({ onAccount }: { onAccount: () => void }) => (
    <section aria-label="Me">
      <button onClick={onAccount}>profile</button>
    </section>
  ),
}));
vi.mock('../screens/LinePicker', () => ({
  LinePicker: ({ onBack, onBuy }: { onBack: () => void; onBuy: () => void }) => (
    <section aria-label="Lines">
      <button onClick={onBack}>back</button>
      <button onClick={onBuy}>go buy</button>
    </section>
  ),
}));
vi.mock('../screens/RoutingScreen', () => ({
  RoutingScreen: ({ onBack }: { onBack: () => void }) => (
    <section aria-label="Routing">
      <button onClick={onBack}>back</button>
    </section>
  ),
}));
vi.mock('../screens/AccountPage', () => ({
  AccountPage: ({ onBack }: { onBack: () => void }) => {
    const { logout } = useApp();
    return (
      <section aria-label="Account">
        <button onClick={onBack}>back</button>
        <button onClick={logout}>sign out</button>
      </section>
    );
  },
}));

const TOKEN = 'accel.desktop.refreshToken';
const ui = userEvent.setup();
const page = () => screen.getAllByRole('region')[0].getAttribute('aria-label');
const dock = () => screen.queryByRole('navigation');
const click = (name: string) => ui.click(screen.getByRole('button', { name }));

beforeEach(() => {
  localStorage.setItem('accel.desktop.prefs', '{"locale":"en"}');
});
afterEach(() => {
  cleanup();
  clearSession();
  localStorage.clear();
  vi.unstubAllGlobals();
});

async function signedIn() {
  installBridge({ [TOKEN]: 'r1' });
  stubFetch({ 'POST /auth/refresh': refreshOk });
  render(<AppRoot />);
  await screen.findByRole('region', { name: 'Home' });
}

describe('start-up restore', () => {
  it('without a stored token asks nothing and shows the sign-in screen', async () => {
    installBridge();
    const fetchMock = stubFetch({});
    render(<AppRoot />);
    await screen.findByRole('region', { name: 'Sign in' });
    expect(fetchMock).not.toHaveBeenCalled();
    expect(dock()).toBeNull();
    // The toast region is there (so a notice at the end of a session is read) and silent.
    expect(screen.getByRole('status').textContent).toBe('');
  });

  it('with an accepted token lands on the connect tab, asking in the stored locale', async () => {
    const fetchMock = stubFetch({ 'POST /auth/refresh': refreshOk });
    installBridge({ [TOKEN]: 'r1' });
    localStorage.setItem('accel.desktop.prefs', '{"locale":"zh-TW"}');
    render(<AppRoot />);
    await screen.findByRole('region', { name: 'Home' });
    const init = fetchMock.mock.calls[0][1] as RequestInit;
    expect(new Headers(init.headers).get('Accept-Language')).toBe('zh-TW');
    expect(within(dock()!).getByText('連線').classList.contains('sr-only')).toBe(false);
  });

  it('keeps the loading view until an unreachable service fails, then shows sign-in', async () => {
    installBridge({ [TOKEN]: 'r1' });
    let fail!: () => void;
    stubFetch({
      'POST /auth/refresh': () => new Promise((_, reject) => (fail = () => reject(new TypeError('offline')))),
    });
    render(<AppRoot />);
    await vi.waitFor(() => expect(fail).toBeTypeOf('function'));
    expect(screen.getByRole('status').textContent).toBe('Loading…');
    await act(async () => fail());
    await screen.findByRole('region', { name: 'Sign in' });
  });
});

describe('navigation', () => {
  it('dock: one button per tab, the current one marked and labelled visibly, the others for screen readers only', async () => {
    await signedIn();
    const buttons = within(dock()!).getAllByRole('button');
    expect(buttons.map((b) => b.textContent)).toEqual(['Connect', 'Plus', 'Me']);
    const current = () => buttons.map((b) => b.getAttribute('aria-current'));
    const hidden = () => buttons.map((b) => b.querySelector('span')!.classList.contains('sr-only'));
    expect(current()).toEqual(['page', null, null]);
    expect(hidden()).toEqual([false, true, true]);
    await click('Me');
    expect(current()).toEqual([null, null, 'page']);
    expect(hidden()).toEqual([true, true, false]);
    expect(page()).toBe('Me');
  });

  it.each([
    ['open buy', [], 'Plans', true, 'Plus'],
    ['open nodes', [], 'Lines', false, null],
    ['open route', [], 'Routing', false, null],
    ['open nodes', ['back'], 'Home', true, 'Connect'],
    ['open nodes', ['go buy'], 'Plans', true, 'Plus'],
    ['open route', ['back'], 'Home', true, 'Connect'],
  ])('%s then %j shows %s', async (first, then, shown, withDock, currentTab) => {
    await signedIn();
    await click(first);
    for (const b of then) await click(b);
    expect(page()).toBe(shown);
    expect(dock() !== null).toBe(withDock);
    if (currentTab) expect(within(dock()!).getByRole('button', { current: 'page' }).textContent).toBe(currentTab);
  });

  it('account overlay closes back to the Me tab; signing out from it resets to the connect tab', async () => {
    await signedIn();
    await click('Me');
    await click('profile');
    expect(page()).toBe('Account');
    await click('back');
    expect(page()).toBe('Me');

    await click('profile');
    await click('sign out');
    expect(page()).toBe('Sign in');
    expect(dock()).toBeNull();
    await click('sign in');
    expect(page()).toBe('Home');
    expect(within(dock()!).getByRole('button', { current: 'page' }).textContent).toBe('Connect');
  });

  it('toast region is always there while signed in and keeps a toast across tabs and overlays', async () => {
    await signedIn();
    const region = screen.getByRole('status');
    expect(region.getAttribute('aria-live')).toBe('polite');
    expect(region.textContent).toBe('');
    await click('toast');
    await click('Plus');
    expect(screen.getByRole('status').textContent).toBe('hello');
    await click('Connect');
    await click('open route');
    expect(screen.getByRole('status').textContent).toBe('hello');
  });
});
