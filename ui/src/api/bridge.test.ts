import { afterEach, describe, expect, it, vi } from 'vitest';
import { invokeBridge, openExternal, type BridgeObject } from './bridge';

afterEach(() => {
  delete window.__QUORVEL_BRIDGE__;
  vi.restoreAllMocks();
});

function installBridge(invoke: BridgeObject['invoke']) {
  const spy = vi.fn(invoke);
  window.__QUORVEL_BRIDGE__ = { invoke: spy };
  return spy;
}

describe('invokeBridge', () => {
  it('passes the command, the defined arguments and the options, and returns the result', async () => {
    const invoke = installBridge(async () => 'value');
    await expect(invokeBridge('secret_get', { key: 'k', skip: undefined }, { o: 1 })).resolves.toBe('value');
    expect(invoke).toHaveBeenCalledWith('secret_get', { key: 'k' }, { o: 1 });
    await invokeBridge('secret_delete');
    expect(invoke).toHaveBeenLastCalledWith('secret_delete', {}, undefined);
  });

  it('fails without a bridge object', async () => {
    await expect(invokeBridge('secret_get', { key: 'k' })).rejects.toBeInstanceOf(Error);
  });
});

describe('openExternal', () => {
  it('sends only the url to the opener and opens no window when the bridge succeeds', async () => {
    const invoke = installBridge(async () => null);
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openExternal('https://example.com/a?b=1');
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0]!.slice(0, 2)).toEqual(['plugin:opener|open_url', { url: 'https://example.com/a?b=1' }]);
    expect(Object.keys(invoke.mock.calls[0]![1])).toEqual(['url']);
    expect(open).not.toHaveBeenCalled();
  });

  it.each<[string, (() => void) | null]>([
    ['no bridge', null],
    ['a refused call', () => installBridge(async () => Promise.reject(new Error('Not allowed to open url file:///x')))],
    ['a bridge that throws synchronously', () => installBridge(() => { throw new Error('gone'); })],
  ])('falls back to a new browsing context without an opener for %s', async (_name, setup) => {
    setup?.();
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await expect(openExternal('file:///x')).resolves.toBeUndefined();
    expect(open).toHaveBeenCalledWith('file:///x', '_blank', 'noopener');
  });

  it('never fails, even when the fallback throws', async () => {
    vi.spyOn(window, 'open').mockImplementation(() => {
      throw new Error('blocked');
    });
    await expect(openExternal('https://example.com')).resolves.toBeUndefined();
  });
});
