import { act, fireEvent, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionCore } from '../core';
import { formatRate } from '../format';
import { HomeScreen } from './HomeScreen';
import {
  advance,
  drawnDuring,
  app,
  fakeBridge,
  fakeService,
  freeUser,
  ok,
  refuse,
  renderScreen,
  resetWorld,
  settle,
} from '../../../tests/ui/screenKit';

beforeEach(() => {
  fakeBridge();
});
afterEach(resetWorld);

const en = { locale: 'en' };
const show = (opts: Parameters<typeof renderScreen>[1] = {}) => {
  const onOpen = vi.fn();
  renderScreen(<HomeScreen onOpen={onOpen} />, { prefs: en, ...opts });
  return onOpen;
};
const flush = async () => {
  for (let i = 0; i < 10; i++) await advance(1);
};

describe('HomeScreen check-in', () => {
  it('claims the reward, toasts the minutes of the reply and reloads the user', async () => {
    const log = fakeService({
      'GET /checkin': ok({ checkedInToday: false, rewardMinutes: 30 }),
      'POST /checkin': ok({ rewardMinutes: 45 }),
      'GET /me': ok({ ...freeUser, hasAccess: true, freeExpiresAt: '2026-04-01T00:00:00Z' }),
    });
    show();
    expect(screen.getByText('Hi, ada')).toBeTruthy();
    expect(screen.getByText('Starter')).toBeTruthy();
    const card = await screen.findByRole('button', { name: /Check in today for 30 free minutes/ });
    card.focus();
    fireEvent.click(card);
    await waitFor(() => expect(app.toastText).toBe('Checked in, +45 min'));
    await waitFor(() => expect(app.me?.freeExpiresAt).toBe('2026-04-01T00:00:00Z'));
    const done = screen.getByRole('button', { name: /Already checked in/ });
    // A new element under the new name, so that a screen reader learns it, and the focus goes with it.
    expect(done).not.toBe(card);
    expect(document.activeElement).toBe(done);
    expect(done.getAttribute('aria-disabled')).toBe('true');
    expect(done.textContent).toContain('Done');
    const post = log.find((r) => r.method === 'POST')!;
    expect(post.rawBody).toBeUndefined();
    expect(post.headers.has('Content-Type')).toBe(false);
  });

  it('shows a day already claimed as done', async () => {
    fakeService({ 'GET /checkin': ok({ checkedInToday: true, rewardMinutes: 30 }) });
    show();
    expect((await screen.findByRole('button', { name: /Already checked in/ })).getAttribute('aria-disabled')).toBe(
      'true',
    );
  });

  it('hides the card and says nothing when the load fails', async () => {
    const log = fakeService({ 'GET /checkin': refuse(500, 5000, 'boom') });
    show();
    await waitFor(() => expect(log).toHaveLength(1));
    await settle();
    expect(screen.queryByRole('button', { name: /Check in/ })).toBeNull();
    expect(screen.queryByText('boom')).toBeNull();
  });

  it.each([
    ['the claim is refused', { 'POST /checkin': refuse(409, 3001, 'Already claimed') }, 'Already claimed', false],
    [
      'the network fails',
      { 'POST /checkin': new TypeError('offline') },
      'Network error. Please try again later.',
      false,
    ],
    [
      'the reload fails after a claim',
      { 'POST /checkin': ok({ rewardMinutes: 30 }), 'GET /me': refuse(500, 5000, 'Me broke') },
      'Me broke',
      true,
    ],
  ])('when %s the toast shows the error', async (_, routes, text, done) => {
    fakeService({ 'GET /checkin': ok({ checkedInToday: false, rewardMinutes: 30 }), ...routes });
    show();
    fireEvent.click(await screen.findByRole('button', { name: /Check in today/ }));
    await waitFor(() => expect(app.toastText).toBe(text));
    const card = screen.getByRole('button', { name: done ? /Already checked in/ : /Check in today/ });
    await waitFor(() => expect(card.getAttribute('aria-disabled')).toBe(String(done)));
  });
});

describe('HomeScreen connection', () => {
  it('without access toasts and leaves the core alone', async () => {
    fakeService({});
    const start = vi.spyOn(ConnectionCore.prototype, 'start');
    const onOpen = show({ me: { ...freeUser, hasAccess: false } });
    fireEvent.click(screen.getByRole('button', { name: 'Boost' }));
    expect(start).not.toHaveBeenCalled();
    expect(app.toastText).toBe('Out of time. Check in for free time or get Plus.');
    fireEvent.click(screen.getByRole('button', { name: 'Out of time. Check in for free time or get Plus.' }));
    expect(onOpen).toHaveBeenCalledWith('buy');
  });

  it('connects, ignores taps while busy, counts elapsed time and disconnects', async () => {
    vi.useFakeTimers({ now: new Date('2026-01-05T00:00:00Z') });
    fakeService({});
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    const stop = vi.spyOn(ConnectionCore.prototype, 'stop');
    show();
    await flush();
    const sw = screen.getByRole('button', { name: 'Boost' });
    expect(sw.dataset.state).toBe('disconnected');
    expect(sw.textContent).toBe('Tap to turn on');
    expect(screen.getByText('Auto pick')).toBeTruthy();
    expect(screen.getAllByText('0 B/s')).toHaveLength(2);

    // Named by what it does; the state is its pressed state and the status below. Each state
    // comes as a new element in the status, which is what the web view announces.
    const said = () => screen.getByRole('status').firstElementChild!;
    const before = said();
    fireEvent.click(sw);
    expect(sw.dataset.state).toBe('connecting');
    expect(sw.getAttribute('aria-busy')).toBe('true');
    expect(sw.getAttribute('aria-label')).toBe('Boost');
    expect(sw.getAttribute('aria-pressed')).toBe('false');
    expect(said().textContent).toBe('Setting up tunnel…');
    expect(said()).not.toBe(before);
    expect(sw.textContent).toBe('');
    fireEvent.click(sw);
    expect(stop).not.toHaveBeenCalled();

    await advance(1400);
    expect(sw.getAttribute('aria-pressed')).toBe('true');
    expect(sw.textContent).toBe('Tap to turn off');
    expect(screen.getByRole('status').textContent).toBe('Boosting');
    expect(screen.getByText('00:00:00 · 54 ms')).toBeTruthy();
    expect(screen.getByText('Hong Kong 01')).toBeTruthy();
    expect(screen.getByText('HK')).toBeTruthy();
    await advance(1000);
    expect(screen.getByText(/^00:00:01 · \d+ ms$/)).toBeTruthy();

    const connected = said();
    fireEvent.click(sw);
    expect(sw.getAttribute('aria-label')).toBe('Boost');
    expect(said().textContent).toBe('Shutting down…');
    expect(said()).not.toBe(connected);
    await advance(700);
    expect(sw.dataset.state).toBe('disconnected');
    expect(screen.getByRole('status').textContent).toBe('Off');
    expect(screen.getByText('Auto pick')).toBeTruthy();
  });

  it('a second of the engine draws its figures as new nodes and renders nothing of the screen', async () => {
    vi.useFakeTimers({ now: new Date('2026-01-05T00:00:00Z') });
    fakeService({});
    show();
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Boost' }));
    await advance(1400);
    const clock = screen.getByText(/^00:00:00 · \d+ ms$/);
    const total = document.querySelector('.hm-chip:last-child > span > span')!;
    // Written in place by the tick: no component of the screen renders again.
    expect(await drawnDuring(1000)).toEqual([]);
    // Each new figure is a new node, not a node changed in place (see LiveFigure).
    expect(screen.getByText(/^00:00:01 · \d+ ms$/)).not.toBe(clock);
    expect(clock.isConnected).toBe(false);
    expect(total.isConnected).toBe(false);
  });

  it('moves the clock a second at a time without the engine, and draws nothing while hidden', async () => {
    vi.useFakeTimers({ now: new Date('2026-01-05T00:00:00Z') });
    fakeService({});
    show();
    await flush();
    // Connected without the engine's tick: only the screen's own second moves the time.
    const t0 = Date.now();
    vi.spyOn(app.core, 'connectedFor').mockImplementation(() => Date.now() - t0);
    await act(() => app.core.set({ status: 'connected', activeNodeId: 'hk-1', connectedAt: t0, latencyMs: 30 }));
    expect(screen.getByText('00:00:00 · 30 ms')).toBeTruthy();
    await advance(1000);
    expect(screen.getByText('00:00:01 · 30 ms')).toBeTruthy();
    const away = (hidden: boolean) =>
      act(() => {
        Object.defineProperty(document, 'hidden', { configurable: true, value: hidden });
        document.dispatchEvent(new Event('visibilitychange'));
      });
    try {
      await away(true);
      await act(() => app.core.set({ latencyMs: 31, downRate: 2048 }));
      await advance(3000);
      expect(screen.getByText('00:00:01 · 30 ms')).toBeTruthy();
      expect(screen.queryByText('2.0 KB/s')).toBeNull();
      // Shown again: what is current (the engine catches up on the seconds it missed as it is shown).
      await away(false);
      const now = app.core.snapshot();
      expect(screen.getByText(`00:00:04 · ${now.latencyMs} ms`)).toBeTruthy();
      expect(screen.getByText(formatRate(now.downRate))).toBeTruthy();
    } finally {
      delete (document as { hidden?: boolean }).hidden;
    }
    await act(() => app.core.set({ status: 'disconnected', connectedAt: null, latencyMs: null }));
    expect(document.querySelector('.hm-time')!.textContent).toBe('');
  });

  it('shows the core error in place of the state label', async () => {
    fakeService({});
    show();
    await act(() => app.core.set({ error: 'Engine failed' }));
    expect(screen.getByRole('status').textContent).toBe('Engine failed');
  });
});

describe('HomeScreen settings', () => {
  it('stores the mode and reloads the core even for the mode already chosen', () => {
    fakeService({});
    const reload = vi.spyOn(ConnectionCore.prototype, 'reload');
    show({ me: { ...freeUser, isVip: true }, prefs: { ...en, nodeId: 'jp-1' } });
    fireEvent.click(screen.getByRole('radio', { name: 'Smart split' }));
    fireEvent.click(screen.getByRole('radio', { name: 'Full takeover' }));
    expect(reload.mock.calls).toEqual([[{ nodeId: 'jp-1', mode: 'smart' }], [{ nodeId: 'jp-1', mode: 'global' }]]);
    expect(app.prefs.mode).toBe('global');
    expect(screen.getByRole('radio', { name: 'Full takeover' }).getAttribute('aria-checked')).toBe('true');
  });

  it('summarises routing, names the preferred line, and opens the pickers', () => {
    fakeService({});
    const onOpen = show({ me: { ...freeUser, isVip: true }, prefs: { ...en, lan: false, nodeId: 'de-1' } });
    const route = screen.getByRole('button', { name: /Routing settings/ });
    expect(route.textContent).toBe('Routing settings · LAN off · China direct on');
    fireEvent.click(route);
    fireEvent.click(screen.getByRole('button', { name: /Frankfurt 01/ }));
    expect(onOpen.mock.calls).toEqual([['route'], ['nodes']]);
  });

  it('an unknown preferred line reads as the smart line', () => {
    fakeService({});
    show({ prefs: { ...en, nodeId: 'zz-9' } });
    expect(screen.getByRole('button', { name: /Auto pick/ })).toBeTruthy();
  });
});
