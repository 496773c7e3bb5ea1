import { fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionCore } from '../core';
import { LinePicker } from './LinePicker';
import {
  advance,
  app,
  drawnDuring,
  fakeBridge,
  fakeService,
  freeUser,
  renderScreen,
  resetWorld,
} from '../../../tests/ui/screenKit';

beforeEach(() => {
  fakeBridge();
  fakeService({});
});
afterEach(resetWorld);

function show(opts: Parameters<typeof renderScreen>[1] = {}) {
  const nav = { onBack: vi.fn(), onBuy: vi.fn() };
  renderScreen(<LinePicker {...nav} />, { ...opts, prefs: { locale: 'en', ...opts.prefs } });
  return { ...nav, core: app.core };
}
const row = (name: string) => screen.getByRole('radio', { name: new RegExp(name) });
// What the eye sees marked, and what a screen reader hears checked.
const marked = () => [...document.querySelectorAll('[role=radio].is-on')].map((b) => b.textContent);
const checked = () => screen.getAllByRole('radio', { checked: true }).map((b) => b.getAttribute('aria-labelledby'));

describe('LinePicker choosing', () => {
  it.each([
    ['Hong Kong 02', true],
    ['Tokyo 01', true],
    ['Los Angeles 01', true],
    ['New York 01', true],
    ['Frankfurt 01', true],
    ['Hong Kong 01', false],
    ['Singapore 01', false],
    ['Auto pick', false],
  ])('a free user tapping %s gets the gate: %s', (name, gated) => {
    const { onBack, core } = show();
    const reload = vi.spyOn(core, 'reload');
    fireEvent.click(row(name));
    expect(!!screen.queryByRole('dialog')).toBe(gated);
    expect(onBack).toHaveBeenCalledTimes(gated ? 0 : 1);
    expect(reload).toHaveBeenCalledTimes(gated ? 0 : 1);
  });

  it('a PLUS member chooses a PLUS line at once, stored and handed to the core', () => {
    const { onBack, core } = show({ me: { ...freeUser, isVip: true }, prefs: { mode: 'global' } });
    const reload = vi.spyOn(core, 'reload');
    fireEvent.click(row('Tokyo 01'));
    expect(app.prefs.nodeId).toBe('jp-1');
    expect(reload).toHaveBeenCalledWith({ nodeId: 'jp-1', mode: 'global' });
    expect(onBack).toHaveBeenCalledOnce();
  });

  it('the smart row stores null', () => {
    show({ prefs: { nodeId: 'sg-1' } });
    fireEvent.click(row('Auto pick'));
    expect(app.prefs.nodeId).toBeNull();
  });

  it('the gate dialog is labelled, Cancel keeps the page, Escape too, Get Plus goes to the plans', () => {
    const { onBack, onBuy } = show();
    fireEvent.click(row('Frankfurt 01'));
    const dialog = screen.getByRole('dialog', { name: 'Plus-only line' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.getAttribute('aria-labelledby')).toBe('vip-title');
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Cancel' }));
    fireEvent.click(dialog); // the backdrop does nothing
    expect(screen.queryByRole('dialog')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(row('Frankfurt 01'));
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(row('Frankfurt 01'));
    fireEvent.click(screen.getByRole('button', { name: 'Get Plus' }));
    expect(onBuy).toHaveBeenCalledOnce();
    expect(onBack).not.toHaveBeenCalled();
    expect(app.prefs.nodeId).toBeNull();
  });
});

describe('LinePicker marks and filter', () => {
  it('marks the smart row and the line it connected to while connected, only the smart row when off', async () => {
    vi.useFakeTimers();
    const { core } = show();
    expect(marked()).toEqual([expect.stringContaining('Auto pick')]);
    void core.start({ nodeId: null, mode: 'smart' });
    await advance(1400);
    expect(marked()).toHaveLength(2);
    expect(marked()[1]).toContain('Hong Kong 01');
    // One choice for assistive technology: the smart line, with the line in use said as such.
    expect(checked()).toEqual(['lp-smart-name']);
    expect(row('Hong Kong 01').getAttribute('aria-checked')).toBe('false');
    expect(screen.getByRole('radio', { description: /In use/ })).toBe(row('Hong Kong 01'));
    // The engine's seconds change nothing the list shows: it is not drawn again.
    expect(await drawnDuring(3000)).toEqual([]);
  });

  it('is one radio group named by the page, lines named without figures, load and latency as descriptions', async () => {
    vi.useFakeTimers();
    vi.spyOn(ConnectionCore.prototype, 'testLatency').mockResolvedValue({ 'hk-1': 42, 'hk-2': null });
    show({ prefs: { nodeId: 'hk-1' } });
    const group = screen.getByRole('radiogroup', { name: 'Choose a line' });
    const radios = within(group).getAllByRole('radio');
    expect(radios).toHaveLength(8);
    expect(within(group).getAllByRole('radio', { checked: true })).toEqual([row('Hong Kong 01')]);
    expect(screen.getByRole('radio', { name: 'Hong Kong 01' })).toBeTruthy();
    expect(screen.getByRole('radio', { name: 'Hong Kong 02 PLUS' })).toBeTruthy();
    expect(screen.getByRole('radio', { name: 'Auto pick', description: 'Always the fastest node' })).toBeTruthy();
    expect(screen.getByRole('radio', { name: 'Hong Kong 01', description: 'Load 38%, Not tested' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Test' }));
    await advance(0);
    expect(screen.getByRole('radio', { name: 'Hong Kong 01', description: 'Load 38%, Latency 42 ms' })).toBeTruthy();
    expect(screen.getByRole('radio', { name: 'Hong Kong 02 PLUS', description: 'Load 21%, Timeout' })).toBeTruthy();
    // Arrow keys walk the lines without choosing one (choosing would close the page).
    radios[0]!.focus();
    fireEvent.keyDown(radios[0]!, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(radios[1]);
    fireEvent.keyDown(radios[1]!, { key: 'ArrowUp' });
    fireEvent.keyDown(radios[0]!, { key: 'ArrowUp' });
    expect(document.activeElement).toBe(radios[7]);
    expect(app.prefs.nodeId).toBe('hk-1');
  });

  it('marks only the preferred line when one is preferred', () => {
    show({ prefs: { nodeId: 'sg-1' } });
    expect(marked()).toEqual([expect.stringContaining('Singapore 01')]);
    expect(checked()).toEqual(['lp-sg-1']);
  });

  it('filters by region but keeps the smart row', () => {
    show();
    const tabs = screen.getByRole('tablist', { name: 'Region' });
    expect(
      within(tabs)
        .getAllByRole('tab')
        .map((t) => t.textContent),
    ).toEqual(['All', 'Asia', 'America', 'Europe']);
    fireEvent.click(within(tabs).getByRole('tab', { name: 'America' }));
    expect(within(tabs).getByRole('tab', { name: 'America' }).getAttribute('aria-selected')).toBe('true');
    const names = screen.getAllByRole('radio').map((b) => b.textContent ?? '');
    expect(names.some((n) => n.includes('Auto pick'))).toBe(true);
    const lines = names.map((n) => /[A-Z][a-z]+( [A-Z][a-z]+)? 0\d/.exec(n)?.[0]).filter(Boolean);
    expect(lines).toEqual(['Los Angeles 01', 'New York 01']);
  });

  it('draws high load as a warning', () => {
    show();
    expect(row('New York 01').querySelector('.lp-fill')!.className).toContain('is-high');
    expect(row('Singapore 01').querySelector('.lp-fill')!.className).not.toContain('is-high');
  });

  it.each([
    ['zh-CN', '地区', ['全部', '亚洲', '美洲', '欧洲'], '返回'],
    ['zh-TW', '地區', ['全部', '亞洲', '美洲', '歐洲'], '返回'],
    ['en', 'Region', ['All', 'Asia', 'America', 'Europe'], 'Back'],
  ] as const)(
    'names the region tabs and the back button in %s; arrow keys move the tabs',
    (locale, name, tabs, back) => {
      show({ prefs: { locale } });
      expect(screen.getByRole('button', { name: back })).toBeTruthy();
      const list = screen.getByRole('tablist', { name });
      const all = within(list).getAllByRole('tab');
      expect(all.map((t) => t.textContent)).toEqual(tabs);
      expect(all.map((t) => t.tabIndex)).toEqual([0, -1, -1, -1]);
      all[0]!.focus();
      fireEvent.keyDown(all[0]!, { key: 'ArrowLeft' });
      expect(document.activeElement).toBe(all[3]);
      expect(all[3]!.getAttribute('aria-selected')).toBe('true');
      expect(all[3]!.tabIndex).toBe(0);
      fireEvent.keyDown(all[3]!, { key: 'ArrowRight' });
      expect(all[0]!.getAttribute('aria-selected')).toBe('true');
      fireEvent.keyDown(all[0]!, { key: 'End' });
      expect(document.activeElement).toBe(all[3]);
      expect(screen.getAllByRole('radio').map((r) => r.getAttribute('aria-labelledby'))).toEqual([
        'lp-smart-name',
        'lp-de-1',
      ]);
    },
  );
});

describe('LinePicker speed test', () => {
  it('tests all seven lines whatever the filter and shows ms, timeouts and dashes', async () => {
    vi.useFakeTimers();
    const results = { 'hk-1': 42, 'hk-2': null, 'jp-1': 100, 'sg-1': 200, 'us-1': 300, 'us-2': 25, 'de-1': 320 };
    const test = vi
      .spyOn(ConnectionCore.prototype, 'testLatency')
      .mockImplementation(() => new Promise((r) => setTimeout(() => r(results), 900)));
    show();
    expect(within(row('Hong Kong 01')).getByText('—')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Europe' }));
    const button = screen.getByRole('button', { name: 'Test' });
    fireEvent.click(button);
    expect(button.getAttribute('aria-disabled')).toBe('true');
    expect(test).toHaveBeenCalledWith(['hk-1', 'hk-2', 'jp-1', 'sg-1', 'us-1', 'us-2', 'de-1']);
    await advance(900);
    expect(button.getAttribute('aria-disabled')).toBe('false');
    expect(within(row('Frankfurt 01')).getByText('320 ms')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'All' }));
    expect(within(row('Hong Kong 01')).getByText('42 ms')).toBeTruthy();
    expect(within(row('Hong Kong 02')).getByText('Timeout')).toBeTruthy();
  });

  it('re-enables the button when the test fails', async () => {
    vi.spyOn(ConnectionCore.prototype, 'testLatency').mockRejectedValue(new Error('boom'));
    show();
    const button = screen.getByRole('button', { name: 'Test' });
    fireEvent.click(button);
    await vi.waitFor(() => expect(button.getAttribute('aria-disabled')).toBe('false'));
  });
});
