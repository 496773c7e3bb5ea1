// Screens under hurried hands: repeated clicks, a network that comes back, odd records.
import { act, fireEvent, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HomeScreen } from './HomeScreen';
import { MeScreen } from './MeScreen';
import { PlansScreen } from './PlansScreen';
import { RoutingScreen } from './RoutingScreen';
import { SignInScreen } from './SignInScreen';
import { memberUrl, payUrl } from './shared';
import {
  advance,
  app,
  fakeBridge,
  fakeService,
  freeUser,
  ok,
  refuse,
  renderScreen,
  resetWorld,
  settle,
  type FakeBridge,
} from '../../../tests/ui/screenKit';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = fakeBridge();
});
afterEach(resetWorld);

const en = { locale: 'en' };
const plans = [{ id: 'm1', months: 1, days: 30, price: 3000, monthlyPrice: 3000, currency: 'USD' }];

describe('a repeated click does the work once', () => {
  it('Pay and the member-centre rows open one page each, and again after a second', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fakeService({ 'GET /plans': ok(plans) });
    renderScreen(<PlansScreen />, { prefs: en });
    const pay = await screen.findByRole('button', { name: /^Pay / });
    fireEvent.click(pay);
    fireEvent.click(pay);
    await settle();
    expect(bridge.openedUrls).toHaveLength(1);
    await advance(1100);
    fireEvent.click(pay);
    await settle();
    expect(bridge.openedUrls).toHaveLength(2);
  });

  it('on the Me rows', async () => {
    fakeService({});
    renderScreen(<MeScreen onAccount={() => undefined} />, { prefs: en });
    const orders = screen.getByRole('button', { name: 'My orders' });
    fireEvent.click(orders);
    fireEvent.click(orders);
    fireEvent.click(screen.getByRole('button', { name: 'Help center' }));
    await settle();
    expect(bridge.openedUrls).toEqual(['http://127.0.0.1:3000/en/app/orders', 'http://127.0.0.1:3000/en/help']);
  });

  it('Get code sends one request and keeps "Code sent"', async () => {
    let calls = 0;
    const log = fakeService({
      'GET /auth/config': ok({ passwordLogin: false, codeLogin: true }),
      'POST /auth/email-code': () =>
        new Promise((r) =>
          setTimeout(() => r(++calls === 1 ? ok({ cooldownSeconds: 60 }) : refuse(429, 1011, 'Too soon')), 20),
        ),
    });
    renderScreen(<SignInScreen />, { me: null, prefs: en });
    const send = await screen.findByRole('button', { name: 'Get code' });
    fireEvent.input(screen.getByLabelText('Email'), { target: { value: 'ada@example.com' } });
    fireEvent.click(send);
    fireEvent.click(send);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Code sent. Check your inbox.'));
    await new Promise((r) => setTimeout(r, 50));
    expect(log.filter((r) => r.path === '/auth/email-code')).toHaveLength(1);
    expect(screen.getByRole('alert').textContent).toBe('Code sent. Check your inbox.');
  });
});

describe('the sign-in links', () => {
  it('open their page once for a quick repeat', () => {
    fakeService({ 'GET /auth/config': ok({ passwordLogin: true }) });
    renderScreen(<SignInScreen />, { me: null, prefs: en });
    // Stands in for the shell's handling of new-window links, which skips a click already handled.
    const handled: boolean[] = [];
    const shell = (e: Event) => {
      handled.push(e.defaultPrevented);
      e.preventDefault();
    };
    addEventListener('click', shell);
    const register = screen.getByRole('link', { name: 'Create account' });
    fireEvent.click(register);
    fireEvent.click(register);
    fireEvent.click(screen.getByRole('link', { name: 'Forgot password' }));
    removeEventListener('click', shell);
    expect(handled).toEqual([false, true, false]);
  });
});

describe('sign-in after a start without network', () => {
  it('loads the configuration again when the network returns or the window is focused', async () => {
    let online = false;
    fakeService({
      'GET /auth/config': () => (online ? ok({ passwordLogin: true }) : new TypeError('Failed to fetch')),
    });
    renderScreen(<SignInScreen />, { me: null, prefs: en });
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('Network error'));
    await act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await settle();
    expect(screen.getByRole('button', { name: 'Enter' })).toHaveProperty('disabled', true);
    online = true;
    await act(() => {
      window.dispatchEvent(new Event('online'));
    });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Enter' })).toHaveProperty('disabled', false));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('the connect status for assistive technology', () => {
  it('announces the state but keeps the ticking clock and latency out of the live region', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fakeService({});
    renderScreen(<HomeScreen onOpen={() => undefined} />, { prefs: en });
    void app.core.start({ nodeId: null, mode: 'smart' });
    await advance(3000);
    const live = screen.getByRole('status');
    expect(live.textContent).toBe('Boosting');
    expect(screen.getByText(/^00:00:0\d/)).toBeTruthy();
  });
});

describe('an expiry that cannot be read counts as none', () => {
  const odd = { ...freeUser, isVip: true, vipExpiresAt: 'soon', freeExpiresAt: 'later' };
  it.each([
    ['home', () => <HomeScreen onOpen={() => undefined} />],
    ['me', () => <MeScreen onAccount={() => undefined} />],
  ])('on %s', (_, ui) => {
    fakeService({});
    renderScreen(ui(), { me: odd, prefs: en });
    expect(screen.getByText('Not active')).toBeTruthy();
    expect(screen.queryByText(/Valid until/)).toBeNull();
  });

  it('on plans', async () => {
    fakeService({ 'GET /plans': ok(plans) });
    renderScreen(<PlansScreen />, { me: odd, prefs: en });
    await screen.findByRole('button', { name: /^Pay / });
    expect(screen.getByText('Current: PLUS')).toBeTruthy();
  });
});

describe('member-centre and payment addresses', () => {
  it.each([
    ['zh-CN', 'orders', 'm1', '/zh-CN/app/orders', '/zh-CN/app/buy?plan=m1'],
    ['../x?y#z', 'orders', 'a/b?c=1#d', '/..%2Fx%3Fy%23z/app/orders', '/..%2Fx%3Fy%23z/app/buy?plan=a%2Fb%3Fc%3D1%23d'],
  ])('%s keeps to its own path segment and query value', (locale, page, plan, member, pay) => {
    expect(memberUrl(locale, page)).toBe('http://127.0.0.1:3000' + member);
    expect(payUrl(locale, plan)).toBe('http://127.0.0.1:3000' + pay);
  });
});

describe('the routing modes and the plan list are radio groups', () => {
  it('arrow keys move the routing mode and the focus', () => {
    fakeService({});
    renderScreen(<RoutingScreen onBack={() => undefined} />, { prefs: en });
    const smart = screen.getByRole('radio', { name: /Smart split/ });
    smart.focus();
    fireEvent.keyDown(smart, { key: 'ArrowRight' });
    const full = screen.getByRole('radio', { name: /Full takeover/ });
    expect(full.getAttribute('aria-checked')).toBe('true');
    expect(document.activeElement).toBe(full);
    fireEvent.keyDown(full, { key: 'ArrowDown' });
    expect(smart.getAttribute('aria-checked')).toBe('true');
  });

  it('arrow keys move the chosen plan', async () => {
    fakeService({
      'GET /plans': ok([...plans, { ...plans[0]!, id: 'm3', months: 3, monthlyPrice: 2000, price: 6000 }]),
    });
    renderScreen(<PlansScreen />, { prefs: en });
    await screen.findByRole('button', { name: /^Pay / });
    const [one, three] = screen.getAllByRole('radio') as [HTMLElement, HTMLElement];
    expect(three.getAttribute('aria-checked')).toBe('true');
    fireEvent.keyDown(three, { key: 'ArrowUp' });
    expect(one.getAttribute('aria-checked')).toBe('true');
    expect(document.activeElement).toBe(one);
  });
});
