import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionCore } from '../core';
import { RoutingScreen } from './RoutingScreen';
import { parsePort } from './rules';
import { advance, app, fakeBridge, fakeService, renderScreen, resetWorld, settle } from '../../../tests/ui/screenKit';

beforeEach(() => {
  fakeBridge();
  fakeService({});
});
afterEach(resetWorld);

function show(prefs = {}) {
  const onBack = vi.fn();
  renderScreen(<RoutingScreen onBack={onBack} />, { prefs: { locale: 'en', ...prefs } });
  return { onBack };
}
const port = () => screen.getByLabelText('Port (1024–65535)') as HTMLInputElement;
const copyButton = () => screen.getByRole('button', { name: /^(Copy address|Copied)$/ });
function stubClipboard(write: (text: string) => Promise<void>) {
  const writeText = vi.fn(write);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  return writeText;
}

describe('parsePort', () => {
  it.each([
    ['1024', 1024],
    ['65535', 65535],
    [' 08080 ', 8080],
    ['8080.000', 8080],
    ['1e4', 10000],
    ['0x1F90', 8080],
    ['1023', null],
    ['65536', null],
    ['', null],
    ['   ', null],
    ['8080.5', null],
    ['8080.0000000000000001', null],
    ['80 80', null],
    ['abc', null],
    ['-8080', null],
    ['Infinity', null],
  ])('%j → %s', (text, expected) => {
    expect(parsePort(text)).toBe(expected);
  });
});

describe('RoutingScreen', () => {
  it('defaults: SOCKS5 off hides the port; on shows 10808 and copies 127.0.0.1:10808 with a 1800 ms confirmation', async () => {
    vi.useFakeTimers();
    const write = stubClipboard(async () => {});
    show();
    expect(screen.queryByLabelText('Port (1024–65535)')).toBeNull();
    fireEvent.click(screen.getByRole('switch', { name: 'SOCKS5 proxy' }));
    expect(app.prefs.socks).toBe(true);
    expect(port().value).toBe('10808');
    fireEvent.click(copyButton());
    await advance(0);
    expect(write).toHaveBeenCalledWith('127.0.0.1:10808');
    expect(copyButton().textContent).toBe('Copied');
    await advance(1000);
    fireEvent.click(copyButton()); // a second copy does not extend the first one's time
    await advance(800);
    expect(copyButton().textContent).toBe('Copy address');
  });

  it('stores only valid ports; an invalid text is flagged, blocks copying and survives a SOCKS toggle', () => {
    show({ socks: true });
    fireEvent.input(port(), { target: { value: '08080' } });
    expect(app.prefs.socksPort).toBe(8080);
    expect(port().value).toBe('08080');
    expect(port().getAttribute('aria-invalid')).toBe('false');
    fireEvent.input(port(), { target: { value: '65536' } });
    expect(app.prefs.socksPort).toBe(8080);
    expect(port().getAttribute('aria-invalid')).toBe('true');
    expect(screen.getByRole('alert').textContent).toBe('Port must be between 1024 and 65535');
    expect(copyButton()).toHaveProperty('disabled', true);
    const socks = screen.getByRole('switch', { name: 'SOCKS5 proxy' });
    fireEvent.click(socks);
    fireEvent.click(socks);
    expect(port().value).toBe('65536');
    cleanup();
    renderScreen(<RoutingScreen onBack={vi.fn()} />); // reopened from what was stored
    expect(port().value).toBe('8080');
  });

  it('copies the stored port, and a refused clipboard stays silent', async () => {
    const write = stubClipboard(async () => {
      throw new DOMException('denied', 'NotAllowedError');
    });
    show({ socks: true, socksPort: 8080 });
    fireEvent.input(port(), { target: { value: '08080' } });
    fireEvent.click(copyButton());
    await vi.waitFor(() => expect(write).toHaveBeenCalledWith('127.0.0.1:8080'));
    await settle();
    expect(copyButton().textContent).toBe('Copy address');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('mode cards store and reload even when already chosen; switches store their fields', () => {
    const reload = vi.spyOn(ConnectionCore.prototype, 'reload');
    show({ nodeId: 'sg-1' });
    const group = screen.getByRole('radiogroup', { name: 'Routing' });
    expect(group).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: /Smart split/ }));
    fireEvent.click(screen.getByRole('radio', { name: /Full takeover/ }));
    expect(reload.mock.calls).toEqual([[{ nodeId: 'sg-1', mode: 'smart' }], [{ nodeId: 'sg-1', mode: 'global' }]]);
    expect(screen.getByRole('radio', { name: /Full takeover/ }).getAttribute('aria-checked')).toBe('true');
    fireEvent.click(screen.getByRole('switch', { name: 'Allow local network' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Bypass mainland China' }));
    expect([app.prefs.mode, app.prefs.lan, app.prefs.excludeCn]).toEqual(['global', false, false]);
  });
});
