import { act, fireEvent, screen, waitFor } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SignInScreen } from './SignInScreen';
import { askSignInConfigEarly, setRequestLocale } from '../api';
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

const both = { passwordLogin: true, codeLogin: true };
const auth = { accessToken: 'acc-1', refreshToken: 'ref-1', user: freeUser };
let bridge: FakeBridge;

beforeEach(() => {
  bridge = fakeBridge();
});
afterEach(resetWorld);

const show = (prefs = {}) => renderScreen(<SignInScreen />, { me: null, prefs: { locale: 'en', ...prefs } });
const submitButton = () => screen.getByRole('button', { name: /^(Enter|Loading…)$/ });

describe('SignInScreen configuration', () => {
  it('shows password mode without tabs and a disabled submit while loading, tabs once both modes load', async () => {
    let answer!: (v: unknown) => void;
    fakeService({ 'GET /auth/config': () => new Promise((r) => (answer = r)) as never });
    show();
    expect(screen.queryByRole('tablist')).toBeNull();
    expect(screen.getByLabelText('Password')).toBeTruthy();
    expect(submitButton()).toHaveProperty('disabled', true);
    await act(async () => answer(ok(both)));
    await waitFor(() =>
      expect(screen.getByRole('tab', { name: 'Password' }).getAttribute('aria-selected')).toBe('true'),
    );
    expect(submitButton()).toHaveProperty('disabled', false);
  });

  it.each([
    [{ passwordLogin: false, codeLogin: true }, 'code'],
    [{ passwordLogin: true, codeLogin: false }, 'password'],
    [{ passwordLogin: false, codeLogin: false }, 'password'],
  ])('config %o shows %s mode alone', async (config, mode) => {
    fakeService({ 'GET /auth/config': ok(config) });
    show();
    await waitFor(() => expect(submitButton()).toHaveProperty('disabled', false));
    expect(screen.queryByRole('tablist')).toBeNull();
    expect(!!screen.queryByLabelText('Code')).toBe(mode === 'code');
    expect(!!screen.queryByLabelText('Password')).toBe(mode === 'password');
  });

  it.each([
    ['a refusal shows its message', refuse(503, 5000, 'Maintenance'), 'Maintenance'],
    [
      'a transport failure shows the fallback',
      new TypeError('Failed to fetch'),
      'Network error. Please try again later.',
    ],
  ])('%s and keeps submit disabled', async (_, reply, text) => {
    fakeService({ 'GET /auth/config': reply });
    show();
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(submitButton()).toHaveProperty('disabled', true);
  });

  it('takes the answer asked for as the script started instead of asking again', async () => {
    const log = fakeService({ 'GET /auth/config': ok({ passwordLogin: false, codeLogin: true }) });
    setRequestLocale('en');
    askSignInConfigEarly();
    show();
    expect(await screen.findByLabelText('Code')).toBeTruthy();
    expect(log.filter((r) => r.path === '/auth/config')).toHaveLength(1);
  });

  it('loads the configuration again when the language changes', async () => {
    const log = fakeService({ 'GET /auth/config': ok(both) });
    show();
    await screen.findByRole('tablist');
    await act(() => app.setPref('locale', 'zh-TW'));
    await waitFor(() => expect(log.filter((r) => r.path === '/auth/config')).toHaveLength(2));
    expect(log[1]!.headers.get('Accept-Language')).toBe('zh-TW');
    expect(await screen.findByRole('tab', { name: '密碼' })).toBeTruthy();
  });
});

describe('SignInScreen password sign-in', () => {
  it('prefills the last e-mail, trims it, sends the password as typed, remembers the session', async () => {
    localStorage.setItem('accel.desktop.lastEmail', 'old@example.com');
    const log = fakeService({ 'GET /auth/config': ok(both), 'POST /auth/login': ok(auth) });
    show();
    const email = screen.getByLabelText('Email') as HTMLInputElement;
    expect(email.value).toBe('old@example.com');
    const user = userEvent.setup();
    await user.clear(email);
    await user.type(email, '  ada@example.com ');
    await user.type(screen.getByLabelText('Password'), ' pa ss ');
    await waitFor(() => expect(submitButton()).toHaveProperty('disabled', false));
    await user.click(submitButton());
    await waitFor(() => expect(app.me).toEqual(freeUser));
    expect(log.find((r) => r.path === '/auth/login')!.body).toEqual({ email: 'ada@example.com', password: ' pa ss ' });
    expect(localStorage.getItem('accel.desktop.lastEmail')).toBe('ada@example.com');
    await waitFor(() => expect(bridge.secrets.get('accel.desktop.refreshToken')).toBe('ref-1'));
  });

  it('with remember off stores no refresh token but still records the e-mail', async () => {
    fakeService({ 'GET /auth/config': ok(both), 'POST /auth/login': ok(auth) });
    show();
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Email'), 'ada@example.com');
    await user.type(screen.getByLabelText('Password'), 'pw');
    await user.click(screen.getByLabelText('Keep me signed in'));
    await waitFor(() => expect(submitButton()).toHaveProperty('disabled', false));
    await user.click(submitButton());
    await waitFor(() => expect(app.me).toEqual(freeUser));
    expect(bridge.calls.some((c) => c.command === 'secret_set')).toBe(false);
    expect(localStorage.getItem('accel.desktop.lastEmail')).toBe('ada@example.com');
  });

  it('shows a refusal word for word and keeps the typed fields', async () => {
    fakeService({ 'GET /auth/config': ok(both), 'POST /auth/login': refuse(400, 1002, 'Wrong password') });
    show();
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Email'), 'ada@example.com');
    await user.type(screen.getByLabelText('Password'), 'bad');
    await waitFor(() => expect(submitButton()).toHaveProperty('disabled', false));
    await user.click(submitButton());
    expect((await screen.findByRole('alert')).textContent).toBe('Wrong password');
    expect((screen.getByLabelText('Password') as HTMLInputElement).value).toBe('bad');
    expect(app.me).toBeNull();
    expect(submitButton().textContent).toBe('Enter');
  });

  it('links to register and forgot in a new window without a referrer, in the current language', async () => {
    fakeService({ 'GET /auth/config': ok(both) });
    show({ locale: 'zh-TW' });
    for (const [name, page] of [
      ['免費註冊', 'register'],
      ['忘記密碼', 'forgot'],
    ]) {
      const link = screen.getByRole('link', { name });
      expect(link.getAttribute('href')).toBe(`http://127.0.0.1:3000/zh-TW/app/${page}`);
      expect(link.getAttribute('target')).toBe('_blank');
      expect(link.getAttribute('rel')).toBe('noreferrer');
    }
  });
});

describe('SignInScreen code sign-in', () => {
  const codeOnly = { passwordLogin: false, codeLogin: true };
  // The fake fetch settles over a few turns; ten 1 ms steps stay far below the 1 s countdown step.
  const flush = async () => {
    for (let i = 0; i < 10; i++) await advance(1);
  };

  it('counts down from 60 without a cooldown, then lets a code be asked for again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'performance'] });
    fakeService({ 'GET /auth/config': ok(codeOnly), 'POST /auth/email-code': ok({}) });
    show();
    await flush();
    fireEvent.input(screen.getByLabelText('Email'), { target: { value: 'ada@example.com' } });
    fireEvent.click(screen.getByRole('button', { name: 'Get code' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Code sent. Check your inbox.');
    expect(screen.getByRole('button', { name: 'Resend in 60s' })).toHaveProperty('disabled', true);
    await advance(1000);
    expect(screen.getByRole('button', { name: 'Resend in 59s' })).toBeTruthy();
    // One step per second: each tick is scheduled by the render of the one before.
    for (let s = 59; s > 0; s--) await advance(1000);
    expect(screen.getByRole('button', { name: 'Get code' })).toHaveProperty('disabled', false);
  });

  it('with a cooldown of 0 leaves the button enabled; needs an e-mail first and sends it trimmed', async () => {
    const log = fakeService({ 'GET /auth/config': ok(codeOnly), 'POST /auth/email-code': ok({ cooldownSeconds: 0 }) });
    show();
    const send = await screen.findByRole('button', { name: 'Get code' });
    expect(send).toHaveProperty('disabled', true);
    await userEvent.type(screen.getByLabelText('Email'), 'ada@example.com ');
    expect(send).toHaveProperty('disabled', false);
    fireEvent.click(send);
    await screen.findByText('Code sent. Check your inbox.');
    expect(log.find((r) => r.path === '/auth/email-code')!.body).toEqual({ email: 'ada@example.com', scene: 'login' });
    expect(screen.getByRole('button', { name: 'Get code' })).toHaveProperty('disabled', false);
  });

  it('a refused code request shows the message and starts no countdown', async () => {
    fakeService({ 'GET /auth/config': ok(codeOnly), 'POST /auth/email-code': refuse(429, 1011, 'Slow down') });
    show();
    fireEvent.input(screen.getByLabelText('Email'), { target: { value: 'ada@example.com' } });
    fireEvent.click(await screen.findByRole('button', { name: 'Get code' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Slow down');
    expect(screen.getByRole('button', { name: 'Get code' })).toHaveProperty('disabled', false);
  });

  it('signs in with the code trimmed', async () => {
    const log = fakeService({ 'GET /auth/config': ok(codeOnly), 'POST /auth/login-code': ok(auth) });
    show();
    await waitFor(() => expect(submitButton()).toHaveProperty('disabled', false));
    fireEvent.input(screen.getByLabelText('Email'), { target: { value: ' ada@example.com ' } });
    fireEvent.input(screen.getByLabelText('Code'), { target: { value: ' 123456 ' } });
    fireEvent.submit(submitButton().closest('form')!);
    await waitFor(() => expect(app.me).toEqual(freeUser));
    expect(log.find((r) => r.path === '/auth/login-code')!.body).toEqual({ email: 'ada@example.com', code: '123456' });
  });
});
