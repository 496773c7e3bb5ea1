// Forms as a screen reader and an input method meet them, and screens under a clock that jumps.
import { act, fireEvent, screen, waitFor } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HomeScreen } from './HomeScreen';
import { MeScreen } from './MeScreen';
import { RoutingScreen } from './RoutingScreen';
import { SignInScreen } from './SignInScreen';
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
  type FakeBridge,
} from '../../../tests/ui/screenKit';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = fakeBridge();
});
afterEach(resetWorld);

const en = { locale: 'en' };
const both = { passwordLogin: true, codeLogin: true };
const codeOnly = { passwordLogin: false, codeLogin: true };
const HOUR = 3_600_000;
// Fake timers that also drive both clocks; `vi.setSystemTime` then moves the wall clock alone.
const fakeClocks = (now?: number) =>
  vi.useFakeTimers({
    now,
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance'],
  });
const flush = async () => {
  for (let i = 0; i < 10; i++) await advance(1);
};
const input = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
const submit = () => fireEvent.submit(screen.getByRole('button', { name: 'Enter' }).closest('form')!);
const invalidFields = () => [...document.querySelectorAll('input[aria-invalid=true]')].map((e) => e.id);

describe('sign-in fields', () => {
  it('are named by their label alone, whatever is typed, and none is invalid before a submit', async () => {
    fakeService({ 'GET /auth/config': ok(both) });
    renderScreen(<SignInScreen />, { me: null, prefs: en });
    await userEvent.type(input('Email'), 'ada@example.com');
    expect(input('Email').value).toBe('ada@example.com');
    expect(input('Email').closest('label')).toBeNull();
    const password = screen.getByLabelText('Password');
    expect(password.closest('label')).toBeNull();
    // No native constraint that a web view would report as "invalid entry" on an empty field.
    expect(document.querySelectorAll('input[required], input:invalid')).toHaveLength(0);
    expect(invalidFields()).toEqual([]);
    // Said outright, so a half-typed address is not reported invalid from the field's own checks.
    expect(input('Email').getAttribute('aria-invalid')).toBe('false');
    expect(screen.getByRole('button', { name: 'Enter' }).closest('form')!.noValidate).toBe(true);
  });

  it.each([
    ['an empty e-mail', '', 'pw', 'email', 'Enter your email.'],
    ['a malformed e-mail', 'ada@', 'pw', 'email', 'Enter a valid email address.'],
    ['an empty password', ' ada@example.com ', '', 'password', 'Enter your password.'],
  ])(
    '%s stops the submit with the catalog text, linked to the field, which takes the focus',
    async (_, mail, pw, field, text) => {
      const log = fakeService({ 'GET /auth/config': ok(both) });
      renderScreen(<SignInScreen />, { me: null, prefs: en });
      await waitFor(() => expect(screen.getByRole('button', { name: 'Enter' })).toHaveProperty('disabled', false));
      fireEvent.input(input('Email'), { target: { value: mail } });
      fireEvent.input(screen.getByLabelText('Password'), { target: { value: pw } });
      submit();
      const alert = await screen.findByRole('alert');
      expect(alert.textContent).toBe(text);
      expect(invalidFields()).toEqual([field]);
      const el = document.getElementById(field)!;
      expect(el.getAttribute('aria-describedby')).toBe(alert.id);
      expect(el.getAttribute('aria-errormessage')).toBe(alert.id);
      await waitFor(() => expect(document.activeElement).toBe(el));
      expect(log.some((r) => r.path === '/auth/login')).toBe(false);
    },
  );

  it.each(['ada@example.com', 'a.b+c@mail.example.co', 'ada@例子.中国'])(
    'lets %s through to the service',
    async (mail) => {
      const log = fakeService({ 'GET /auth/config': ok(both), 'POST /auth/login': refuse(400, 1002, 'Nope') });
      renderScreen(<SignInScreen />, { me: null, prefs: en });
      await waitFor(() => expect(screen.getByRole('button', { name: 'Enter' })).toHaveProperty('disabled', false));
      fireEvent.input(input('Email'), { target: { value: mail } });
      fireEvent.input(screen.getByLabelText('Password'), { target: { value: 'pw' } });
      submit();
      await waitFor(() =>
        expect(log.find((r) => r.path === '/auth/login')?.body).toEqual({ email: mail, password: 'pw' }),
      );
    },
  );

  it.each([
    ['a wrong password', both, 'POST /auth/login', 'password', 'Enter'],
    ['a wrong code', codeOnly, 'POST /auth/login-code', 'code', 'Enter'],
    ['a refused code request', codeOnly, 'POST /auth/email-code', 'email', 'Get code'],
  ])('%s is tied to its field and moves the focus there', async (_, config, route, field, button) => {
    fakeService({ 'GET /auth/config': ok(config), [route]: refuse(400, 1002, 'Nope') });
    renderScreen(<SignInScreen />, { me: null, prefs: en });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Enter' })).toHaveProperty('disabled', false));
    fireEvent.input(input('Email'), { target: { value: 'ada@example.com' } });
    const secret = document.getElementById(config.passwordLogin ? 'password' : 'code')!;
    fireEvent.input(secret, { target: { value: '123456' } });
    if (button === 'Enter') submit();
    else fireEvent.click(screen.getByRole('button', { name: button }));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe('Nope');
    expect(invalidFields()).toEqual([field]);
    expect(document.getElementById(field)!.getAttribute('aria-errormessage')).toBe(alert.id);
    await waitFor(() => expect(document.activeElement?.id).toBe(field));
  });

  it('a network failure marks no field', async () => {
    fakeService({ 'GET /auth/config': ok(both), 'POST /auth/login': new TypeError('Failed to fetch') });
    renderScreen(<SignInScreen />, { me: null, prefs: en });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Enter' })).toHaveProperty('disabled', false));
    fireEvent.input(input('Email'), { target: { value: 'ada@example.com' } });
    fireEvent.input(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    submit();
    expect((await screen.findByRole('alert')).textContent).toBe('Network error. Please try again later.');
    expect(invalidFields()).toEqual([]);
  });

  it('takes a full-width code as the digits it is', async () => {
    const log = fakeService({
      'GET /auth/config': ok(codeOnly),
      'POST /auth/login-code': ok({ accessToken: 'a', refreshToken: 'r', user: freeUser }),
    });
    renderScreen(<SignInScreen />, { me: null, prefs: en });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Enter' })).toHaveProperty('disabled', false));
    fireEvent.input(input('Email'), { target: { value: 'ada@example.com' } });
    const code = input('Code');
    fireEvent.input(code, { target: { value: '１２３４５６' } });
    expect(code.value).toBe('123456');
    submit();
    await waitFor(() => expect(app.me).toEqual(freeUser));
    expect(log.find((r) => r.path === '/auth/login-code')!.body).toEqual({ email: 'ada@example.com', code: '123456' });
  });
});

describe('the proxy port', () => {
  it('takes full-width digits, and an invalid text is tied to its alert', () => {
    fakeService({});
    renderScreen(<RoutingScreen onBack={() => undefined} />, { prefs: { ...en, socks: true } });
    const port = screen.getByLabelText('Port (1024–65535)') as HTMLInputElement;
    fireEvent.input(port, { target: { value: '１０８０９' } });
    expect(app.prefs.socksPort).toBe(10809);
    expect(port.getAttribute('aria-invalid')).toBe('false');
    fireEvent.input(port, { target: { value: '80' } });
    const alert = screen.getByRole('alert');
    expect(port.getAttribute('aria-describedby')).toBe(alert.id);
    expect(port.getAttribute('aria-errormessage')).toBe(alert.id);
    expect(app.prefs.socksPort).toBe(10809);
  });
});

describe('the code countdown runs in real time', () => {
  const sendCode = async (cooldownSeconds: number) => {
    const log = fakeService({ 'GET /auth/config': ok(codeOnly), 'POST /auth/email-code': ok({ cooldownSeconds }) });
    renderScreen(<SignInScreen />, { me: null, prefs: en });
    await flush();
    fireEvent.input(input('Email'), { target: { value: 'ada@example.com' } });
    fireEvent.click(screen.getByRole('button', { name: 'Get code' }));
    await flush();
    return log;
  };

  it('ends on time after the machine slept, though no tick ran meanwhile', async () => {
    fakeClocks(Date.parse('2026-03-01T10:00:00Z'));
    await sendCode(60);
    expect(screen.getByRole('button', { name: 'Resend in 60s' })).toBeTruthy();
    // Asleep five minutes: the wall clock went on, the monotonic clock and the timers did not.
    vi.setSystemTime(Date.now() + 5 * 60_000);
    await advance(1000);
    expect(screen.getByRole('button', { name: 'Get code' })).toHaveProperty('disabled', false);
  });

  it('keeps counting when the clock is set back, and a new code can be asked for a second later', async () => {
    fakeClocks(Date.parse('2026-03-01T10:00:00Z'));
    await sendCode(3);
    vi.setSystemTime(Date.now() - HOUR);
    await advance(1000);
    expect(screen.getByRole('button', { name: 'Resend in 2s' })).toBeTruthy();
    await advance(2000);
    fireEvent.click(screen.getByRole('button', { name: 'Get code' }));
    await flush();
    expect(screen.getAllByRole('alert')).toHaveLength(1);
  });

  it('the throttle of Get code ignores a clock set back', async () => {
    fakeClocks(Date.parse('2026-03-01T10:00:00Z'));
    const log = await sendCode(0);
    vi.setSystemTime(Date.now() - HOUR);
    await advance(1100);
    fireEvent.click(screen.getByRole('button', { name: 'Get code' }));
    await flush();
    expect(log.filter((r) => r.path === '/auth/email-code')).toHaveLength(2);
  });
});

describe('a clock set back', () => {
  it('does not hold the Me rows', async () => {
    fakeClocks(Date.parse('2026-03-01T10:00:00Z'));
    fakeService({});
    renderScreen(<MeScreen onAccount={() => undefined} />, { prefs: en });
    const orders = screen.getByRole('button', { name: 'My orders' });
    fireEvent.click(orders);
    await flush();
    vi.setSystemTime(Date.now() - HOUR);
    await advance(1100);
    fireEvent.click(orders);
    await flush();
    expect(bridge.openedUrls).toHaveLength(2);
  });

  it('does not hold back the user record on return to the window', async () => {
    fakeClocks(Date.parse('2026-03-01T10:00:00Z'));
    const log = fakeService({
      'GET /checkin': ok({ checkedInToday: false, rewardMinutes: 30 }),
      'GET /me': ok(freeUser),
    });
    renderScreen(<HomeScreen onOpen={() => undefined} />, { prefs: en });
    await flush();
    vi.setSystemTime(Date.now() - HOUR);
    await advance(11_000);
    await act(() => {
      dispatchEvent(new Event('focus'));
    });
    await flush();
    expect(log.filter((r) => r.path === '/me')).toHaveLength(1);
  });

  it.each([
    ['set back an hour', -HOUR],
    ['set forward a day', 24 * HOUR],
  ])('leaves the connection time counting what was connected: %s', async (_, jump) => {
    fakeClocks(Date.parse('2026-03-01T10:00:00Z'));
    fakeService({});
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    renderScreen(<HomeScreen onOpen={() => undefined} />, { prefs: en });
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Boost' }));
    await advance(1400 + 5000);
    expect(screen.getByText(/^00:00:05 · /)).toBeTruthy();
    vi.setSystemTime(Date.now() + jump);
    await advance(2000);
    expect(screen.getByText(/^00:00:07 · /)).toBeTruthy();
  });
});

describe('the check-in past local midnight', () => {
  const checkinLog = () => {
    let calls = 0;
    return fakeService({
      'GET /checkin': () => ok({ checkedInToday: ++calls === 1, rewardMinutes: 30 }),
    });
  };
  // Local times: the test runs in whatever zone the machine has.
  const lateEvening = new Date(2026, 2, 1, 23, 59, 30).getTime();

  it('is loaded again once the day changes while the window stays open', async () => {
    fakeClocks(lateEvening);
    const log = checkinLog();
    renderScreen(<HomeScreen onOpen={() => undefined} />, { prefs: en });
    expect(await screen.findByRole('button', { name: /Already checked in/ })).toBeTruthy();
    await advance(60_000);
    await flush();
    expect(screen.getByRole('button', { name: /Check in today for 30 free minutes/ })).toBeTruthy();
    expect(log.filter((r) => r.path === '/checkin')).toHaveLength(2);
  });

  it('is loaded again when the window comes back on a later day', async () => {
    fakeClocks(lateEvening);
    const log = checkinLog();
    renderScreen(<HomeScreen onOpen={() => undefined} />, { prefs: en });
    await screen.findByRole('button', { name: /Already checked in/ });
    // Asleep overnight: no timer ran.
    vi.setSystemTime(lateEvening + 8 * HOUR);
    await act(() => {
      dispatchEvent(new Event('focus'));
    });
    await flush();
    expect(screen.getByRole('button', { name: /Check in today for 30 free minutes/ })).toBeTruthy();
    expect(log.filter((r) => r.path === '/checkin')).toHaveLength(2);
  });

  it('is not loaded again within the same day', async () => {
    fakeClocks(new Date(2026, 2, 1, 12, 0, 0).getTime());
    const log = checkinLog();
    renderScreen(<HomeScreen onOpen={() => undefined} />, { prefs: en });
    await screen.findByRole('button', { name: /Already checked in/ });
    await advance(5 * 60_000);
    await act(() => {
      dispatchEvent(new Event('focus'));
    });
    await flush();
    expect(log.filter((r) => r.path === '/checkin')).toHaveLength(1);
  });
});
