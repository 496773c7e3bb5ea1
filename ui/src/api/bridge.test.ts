import { afterEach, describe, expect, expectTypeOf, it, vi } from 'vitest';
import { FakeBridge } from '../../../tests/ui/fakeBridge';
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
    await expect(invokeBridge('plugin:opener|open_url', { url: 'u', with: undefined }, { o: 1 })).resolves.toBe(
      'value',
    );
    expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: 'u' }, { o: 1 });
    // A caller outside the schema's types (plain script) may leave the arguments out.
    await (invokeBridge as (command: string) => Promise<unknown>)('secret_delete');
    expect(invoke).toHaveBeenLastCalledWith('secret_delete', {}, undefined);
  });

  it('is typed by the schema: unknown commands and argument names do not compile', () => {
    const notACommand = 'secret_list';
    const calls = () => [
      // @ts-expect-error not a command
      invokeBridge(notACommand, {}),
      // @ts-expect-error a misspelt argument
      invokeBridge('secret_get', { name: 'k' }),
      // @ts-expect-error a required argument left out
      invokeBridge('secret_set', { key: 'k' }),
      // @ts-expect-error the flag is not a text
      invokeBridge('session_hold', { held: 'yes' }),
    ];
    expect(calls).toBeTypeOf('function');
    expectTypeOf(invokeBridge<'secret_get'>).returns.resolves.toEqualTypeOf<string | null>();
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
    [
      'a bridge that throws synchronously',
      () =>
        installBridge(() => {
          throw new Error('gone');
        }),
    ],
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

describe('the shared bridge fake of the tests', () => {
  // Every TypeScript test talks to this one fake; it must answer as the native dispatcher does,
  // including for what the interface never sends.
  it.each<[string, string, Record<string, unknown>, string]>([
    ['an unknown command', 'no_such_command', {}, 'Command no_such_command not found'],
    [
      'an address outside the scope',
      'plugin:opener|open_url',
      { url: 'file:///etc/passwd' },
      'Not allowed to open url file:///etc/passwd',
    ],
    [
      'an application named with `with`',
      'plugin:opener|open_url',
      { url: 'https://a.test', with: 'firefox' },
      'Not allowed to open url https://a.test with firefox',
    ],
    ['a missing key', 'secret_get', {}, 'Missing argument key'],
    ['a value that is not text', 'secret_set', { key: 'k', value: 5 }, 'Invalid argument value: expected a string'],
  ])('rejects %s with the native text', async (_name, command, args, text) => {
    new FakeBridge().install();
    await expect((invokeBridge as (c: string, a: object) => Promise<unknown>)(command, args)).rejects.toThrow(
      new Error(text),
    );
  });

  it('keeps secrets, holds the session and opens in-scope addresses', async () => {
    const fake = new FakeBridge().install();
    await expect(invokeBridge('secret_get', { key: 'k' })).resolves.toBeNull();
    await invokeBridge('secret_set', { key: 'k', value: 'v' });
    await expect(invokeBridge('secret_get', { key: 'k' })).resolves.toBe('v');
    await invokeBridge('secret_delete', { key: 'k' });
    await invokeBridge('secret_delete', { key: 'k' });
    await expect(invokeBridge('session_hold', { held: true })).resolves.toBeNull();
    await openExternal('mailto:help@example.com');
    expect([fake.secrets.size, fake.openedUrls]).toEqual([0, ['mailto:help@example.com']]);
  });
});
