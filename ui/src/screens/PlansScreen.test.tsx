import { fireEvent, screen, waitFor, within } from '@testing-library/preact';
import { act } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Plan } from '../api';
import { formatDateTime, formatMoney } from '../format';
import { PlansScreen } from './PlansScreen';
import { newExpiry, savingPercent } from './rules';
import {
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

const NOW = Date.parse('2026-02-01T00:00:00Z');
const DAY = 86_400_000;
const plan = (id: string, months: number, monthlyPrice: number): Plan => ({
  id,
  months,
  days: months * 30,
  price: monthlyPrice * months,
  monthlyPrice,
  currency: 'USD',
});
const three = [plan('m1', 1, 3000), plan('m6', 6, 2500), plan('m12', 12, 2000)];
let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
  bridge = fakeBridge();
});
afterEach(resetWorld);

const show = (prefs = {}, me = freeUser) => renderScreen(<PlansScreen />, { me, prefs: { locale: 'en', ...prefs } });
const radios = () => screen.getAllByRole('radio');
const payButton = () => screen.getByRole('button', { name: /^(Pay |Loading…)/ });

describe('PlansScreen', () => {
  it('preselects the cheapest month, marks it best, shows savings, new expiry and pays in the browser', async () => {
    fakeService({ 'GET /plans': ok(three) });
    show();
    await waitFor(() => expect(radios()).toHaveLength(3));
    expect(screen.getByRole('radiogroup', { name: 'Plus plans' })).toBeTruthy();
    const [m1, m6, m12] = radios() as [HTMLElement, HTMLElement, HTMLElement];
    expect(m12.getAttribute('aria-checked')).toBe('true');
    expect(m12.textContent).toContain('Best value');
    expect(m1.textContent).not.toContain('Save');
    expect(m6.textContent).toContain('Save 17%');
    expect(m12.textContent).toContain('Save 33%');
    expect(m12.textContent).toContain(formatMoney(24000, 'USD', 'en'));
    expect(screen.getByText(formatDateTime(NOW + 360 * DAY))).toBeTruthy();
    expect(screen.getByText('Current: Starter')).toBeTruthy();

    fireEvent.click(m6);
    expect(m6.getAttribute('aria-checked')).toBe('true');
    expect(payButton().textContent).toBe(`Pay ${formatMoney(15000, 'USD', 'en')}`);
    fireEvent.click(payButton());
    await waitFor(() => expect(bridge.openedUrls).toEqual(['http://127.0.0.1:3000/en/app/buy?plan=m6']));
  });

  it('gives the tag only to a plan longer than a month, and to the earlier of equal prices', async () => {
    fakeService({ 'GET /plans': ok([plan('a', 1, 1000)]) });
    show();
    await waitFor(() => expect(radios()).toHaveLength(1));
    expect(radios()[0]!.getAttribute('aria-checked')).toBe('true');
    expect(radios()[0]!.textContent).not.toMatch(/Best value|Save/);
    resetWorld();
    vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
    fakeBridge();
    fakeService({ 'GET /plans': ok([plan('x', 3, 2000), plan('y', 6, 2000), plan('z', 12, 2000)]) });
    show();
    await waitFor(() => expect(radios()).toHaveLength(3));
    expect(radios().map((r) => r.getAttribute('aria-checked'))).toEqual(['true', 'false', 'false']);
    expect(screen.getAllByText('Best value')).toHaveLength(1);
    expect(screen.queryByText(/Save/)).toBeNull();
  });

  it.each([
    ['a refusal shows its message', refuse(500, 5000, 'Plans are down'), 'Plans are down'],
    ['a body that is not JSON', { raw: '<html>oops</html>' }, 'Could not load plans'],
    ['data that is not a list', ok({ plans: three }), 'Could not load plans'],
    ['no network', new TypeError('offline'), 'Could not load plans'],
  ])('%s in the alert line, with pay disabled', async (_, reply, text) => {
    fakeService({ 'GET /plans': reply });
    show();
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(screen.queryAllByRole('radio')).toHaveLength(0);
    expect(screen.queryByText('Loading…', { selector: 'p' })).toBeNull();
    expect(payButton()).toHaveProperty('disabled', true);
    expect(payButton().textContent).toBe('Loading…');
  });

  it('an empty list says there is nothing to buy, and the pay button does not claim to be loading', async () => {
    const log = fakeService({ 'GET /plans': ok([]) });
    show();
    await waitFor(() => expect(log).toHaveLength(1));
    await settle();
    expect(screen.queryByText('Loading…')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('No plans available right now.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Pay' })).toHaveProperty('disabled', true);
  });

  it.each([
    ['en', ['1 month', '6 months']],
    ['zh-CN', ['1 个月', '6 个月']],
  ])('names plan lengths with the right plural in %s', async (locale, names) => {
    fakeService({ 'GET /plans': ok([plan('m1', 1, 3000), plan('m6', 6, 2500)]) });
    show({ locale });
    await waitFor(() => expect(radios()).toHaveLength(2));
    expect(radios().map((r) => r.querySelector('.xbold')!.textContent)).toEqual([
      names[0],
      names[1] + (locale === 'en' ? 'Best value' : '最划算'),
    ]);
  });

  it('loads again in the new language and pays under its address', async () => {
    const log = fakeService({ 'GET /plans': ok(three) });
    show();
    await waitFor(() => expect(radios()).toHaveLength(3));
    await act(() => app.setPref('locale', 'zh-TW'));
    await waitFor(() => expect(log).toHaveLength(2));
    expect(log[1]!.headers.get('Accept-Language')).toBe('zh-TW');
    fireEvent.click(await screen.findByRole('button', { name: /^去付款/ }));
    await waitFor(() => expect(bridge.openedUrls).toEqual(['http://127.0.0.1:3000/zh-TW/app/buy?plan=m12']));
  });

  it('a PLUS member sees the expiry in the level line and extends from it', async () => {
    const until = '2026-03-01T00:00:00Z';
    fakeService({ 'GET /plans': ok(three) });
    show({}, { ...freeUser, isVip: true, vipExpiresAt: until });
    await waitFor(() => expect(radios()).toHaveLength(3));
    expect(screen.getByText(`Current: PLUS · Valid until ${formatDateTime(until)}`)).toBeTruthy();
    const footer = payButton().parentElement!;
    expect(within(footer).getByText(formatDateTime(Date.parse(until) + 360 * DAY))).toBeTruthy();
  });
});

describe('plan arithmetic', () => {
  it.each([
    [3000, 3000, 0],
    [2500, 3000, 17],
    [2000, 3000, 33],
    [199, 200, 1], // exactly half a percent rounds up
    [5, 0, 0],
  ])('saving of %i against %i is %i%%', (monthly, highest, expected) => {
    expect(savingPercent(monthly, highest)).toBe(expected);
  });

  const future = '2026-03-01T00:00:00Z';
  it.each([
    ['PLUS with a future expiry extends it', true, future, Date.parse(future) + 30 * DAY],
    ['PLUS with a past expiry starts now', true, '2025-01-01T00:00:00Z', NOW + 30 * DAY],
    ['PLUS without expiry starts now', true, null, NOW + 30 * DAY],
    ['an unreadable expiry starts now', true, 'soon', NOW + 30 * DAY],
    ['a free user starts now whatever the field says', false, future, NOW + 30 * DAY],
  ])('%s', (_, isVip, at, expected) => {
    expect(newExpiry(isVip, at, 30, NOW)).toBe(expected);
  });
});
