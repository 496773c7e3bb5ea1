import { fireEvent, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionCore } from '../core';
import { formatDateTime } from '../format';
import { AccountPage } from './AccountPage';
import { MeScreen } from './MeScreen';
import {
  app,
  fakeBridge,
  fakeService,
  freeUser,
  renderScreen,
  resetWorld,
  type FakeBridge,
} from '../../../tests/ui/screenKit';

let bridge: FakeBridge;
let log: ReturnType<typeof fakeService>;
beforeEach(() => {
  bridge = fakeBridge();
  log = fakeService({});
});
afterEach(resetWorld);

function show(me = freeUser) {
  const onAccount = vi.fn();
  renderScreen(<MeScreen onAccount={onAccount} />, { me, prefs: { locale: 'en' } });
  return onAccount;
}

describe('MeScreen header', () => {
  it.each([
    [
      'a free user shows the free expiry',
      freeUser,
      'ada',
      'Starter',
      `Valid until ${formatDateTime(freeUser.freeExpiresAt!)}`,
    ],
    ['PLUS without its own expiry shows none', { ...freeUser, isVip: true }, 'ada', 'PLUS', 'Not active'],
    [
      'an address without @ is the whole name',
      { ...freeUser, email: 'localuser', freeExpiresAt: null },
      'localuser',
      'Starter',
      'Not active',
    ],
  ])('%s', (_, me, name, level, expiry) => {
    const onAccount = show(me);
    const head = screen.getByRole('button', { name: new RegExp(`^${name}`) });
    expect(head.textContent).toBe(name[0]!.toUpperCase() + name + level + expiry); // avatar letter first
    fireEvent.click(head);
    expect(onAccount).toHaveBeenCalledOnce();
  });
});

describe('MeScreen rows', () => {
  it('opens member-centre pages in the language chosen a moment before', async () => {
    show();
    fireEvent.click(screen.getByRole('button', { name: 'My orders' }));
    fireEvent.click(screen.getByRole('button', { name: 'Help center' }));
    fireEvent.change(screen.getByRole('combobox', { name: 'Language' }), { target: { value: 'zh-TW' } });
    expect(app.prefs.locale).toBe('zh-TW');
    for (const name of ['修改密碼', '邀請用戶返利', '提交工單']) fireEvent.click(screen.getByRole('button', { name }));
    await waitFor(() =>
      expect(bridge.openedUrls).toEqual([
        'http://127.0.0.1:3000/en/app/orders',
        'http://127.0.0.1:3000/en/help',
        'http://127.0.0.1:3000/zh-TW/app/settings',
        'http://127.0.0.1:3000/zh-TW/app/invite',
        'http://127.0.0.1:3000/zh-TW/app/tickets',
      ]),
    );
  });

  it('export logs and updates only toast; About shows the version', () => {
    show();
    fireEvent.click(screen.getByRole('button', { name: 'Export logs' }));
    expect(app.toastText).toBe('Coming soon');
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(app.toastText).toBe('You are up to date');
    expect(screen.getByText('Version 0.1.1')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /About/ })).toBeNull();
    expect(log).toHaveLength(0);
  });

  it('stores theme and the three switches', () => {
    show();
    const theme = screen.getByRole('combobox', { name: 'Theme' }) as HTMLSelectElement;
    expect([...theme.options].map((o) => o.textContent)).toEqual(['Light', 'Dark', 'System']);
    fireEvent.change(theme, { target: { value: 'dark' } });
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    for (const name of ['Launch at startup', 'Connect on launch', 'Minimize to tray on close']) {
      fireEvent.click(screen.getByRole('switch', { name }));
    }
    expect([app.prefs.theme, app.prefs.autostart, app.prefs.autoconnect, app.prefs.trayOnClose]).toEqual([
      'dark',
      true,
      true,
      false,
    ]);
  });

  it('switch account signs out and stops the core', () => {
    const stop = vi.spyOn(ConnectionCore.prototype, 'stop');
    show();
    fireEvent.click(screen.getByRole('button', { name: 'Switch account' }));
    expect(app.me).toBeNull();
    expect(stop).toHaveBeenCalled();
  });
});

describe('AccountPage', () => {
  it('shows the e-mail, goes back, and signs out', () => {
    const onBack = vi.fn();
    renderScreen(<AccountPage onBack={onBack} />, { prefs: { locale: 'en' } });
    expect(screen.getByRole('heading', { name: 'Account' })).toBeTruthy();
    expect(screen.getByText('ada@example.com')).toBeTruthy();
    expect(screen.getByText('Device management opens once real nodes are connected')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(onBack).toHaveBeenCalledOnce();
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    expect(app.me).toBeNull();
  });
});
