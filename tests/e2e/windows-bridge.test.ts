// The Windows page script (native/platform/windows/bridge_page_win.js) in Chromium, against a
// stand-in for the WebView2 host that speaks the host's framing (lib/webview2.ts).
import { describe, expect, it } from 'vitest';
import {
  eventually,
  FakeBridge,
  hostFraming,
  openWindowsClient,
  signIn,
  tx,
  useClientEnv,
  waitForShell,
  waitForSignInScreen,
  windowsAppOrigin,
  type WindowsClientPage,
} from './lib';

type Outcome = { ok: true; value: unknown } | { ok: false; name: string; message: string };
type Win = Window & {
  __QUORVEL_BRIDGE__: { invoke(cmd: string, args?: unknown, options?: unknown): Promise<unknown> };
  __calls: Promise<Outcome>[];
};

describe('the Windows bridge page script', () => {
  const env = useClientEnv();
  const frameDoc = '<!doctype html><title>frame</title><p>frame</p>';

  async function open(bridge?: FakeBridge): Promise<WindowsClientPage> {
    const client = await openWindowsClient(env.browser, {
      distDir: env.distDir,
      connectOrigins: [new URL(env.apiBaseUrl).origin],
      bridge,
      extraRoutes: { '/__frame': frameDoc },
    });
    // The interface reads the remembered token at start: let that call be answered first.
    await eventually(() => client.host.delivered).toBeGreaterThan(0);
    return client;
  }

  /** Starts calls in the page; their outcomes are collected in order under window.__calls. */
  function start(client: WindowsClientPage, calls: string): Promise<void> {
    return client.page.evaluate((src) => {
      const w = window as unknown as Win;
      const bridge = w.__QUORVEL_BRIDGE__;
      const settle = (p: Promise<unknown>): Promise<Outcome> =>
        p.then(
          (value) => ({ ok: true as const, value }),
          (e: Error) => ({ ok: false as const, name: e.name, message: e.message }),
        );
      // eslint-disable-next-line @typescript-eslint/no-implied-eval -- the calls are the test's own source text
      const made = (new Function('bridge', `return [${src}];`) as (b: unknown) => Promise<unknown>[])(bridge);
      w.__calls = made.map(settle);
    }, calls);
  }

  function outcomes(client: WindowsClientPage): Promise<Outcome[]> {
    return client.page.evaluate(() => Promise.all((window as unknown as Win).__calls));
  }

  async function settled(client: WindowsClientPage): Promise<boolean[]> {
    return client.page.evaluate(async () => {
      const calls = (window as unknown as Win).__calls;
      const done = calls.map(() => false);
      calls.forEach((c, i) => void c.then(() => (done[i] = true)));
      await new Promise((r) => setTimeout(r, 50));
      return done;
    });
  }

  it('frames calls in order and matches replies that come out of order', async () => {
    const client = await open(new FakeBridge({ kept: 'old' }));
    const before = client.host.calls().length;
    client.host.holdReplies = true;
    await start(
      client,
      `bridge.invoke('secret_set', { key: 'kept', value: '新' }),
       bridge.invoke('secret_get', { key: 'kept' }),
       bridge.invoke('no_such_command', { a: undefined, b: [1, 'two'] }),
       bridge.invoke('plugin:opener|open_url', { url: 'https://pay.example/', with: undefined })`,
    );
    await eventually(() => client.host.held.size).toBe(4);
    const calls = client.host.calls().slice(before);
    const ids = calls.map((c) => c.id);
    expect(ids).toHaveLength(4);
    expect(ids).toEqual([...ids].sort((a, b) => a - b));
    expect(new Set(ids).size).toBe(4);
    // One document, one tag (when the page sends one).
    expect(new Set(calls.map((c) => c.doc)).size).toBe(1);
    expect(calls.map((c) => c.body)).toEqual([
      '{"cmd":"secret_set","args":{"key":"kept","value":"新"}}',
      '{"cmd":"secret_get","args":{"key":"kept"}}',
      '{"cmd":"no_such_command","args":{"b":[1,"two"]}}',
      '{"cmd":"plugin:opener|open_url","args":{"url":"https://pay.example/"}}',
    ]);

    await client.host.release(ids[2]!, ids[0]!);
    expect(await settled(client)).toEqual([true, false, true, false]);
    await client.host.release(ids[3]!, ids[1]!);
    expect(await outcomes(client)).toEqual([
      { ok: true, value: null },
      { ok: true, value: '新' },
      { ok: false, name: 'Error', message: 'Command no_such_command not found' },
      { ok: true, value: null },
    ]);
    expect(client.bridge.openedUrls).toEqual(['https://pay.example/']);
    expect(client.pageErrors).toEqual([]);
  });

  it('ignores replies it did not ask for and malformed ones, and still takes the real reply', async () => {
    const client = await open();
    client.host.holdReplies = true;
    await start(client, `bridge.invoke('secret_get', { key: 'missing' })`);
    await eventually(() => client.host.held.size).toBe(1);
    const [{ call }] = [...client.host.held.values()];
    const junk: unknown[] = [
      hostFraming.reply({ ...call!, id: call!.id + 1000 }, { ok: true, result: 'not yours' }),
      hostFraming.reply({ ...call!, id: 0 }, { ok: false, error: 'nobody' }),
      { ...hostFraming.reply(call!, { ok: true, result: 'x' }), id: String(call!.id) },
      `${call!.id}:{"ok":true,"result":"a string, not an object"}`,
      null,
      42,
      [call!.id, true],
      {},
    ];
    // A reply named for another document (a page that names its documents).
    if (call!.doc !== undefined)
      junk.push(hostFraming.reply({ ...call!, doc: 'another0document' }, { ok: true, result: 'x' }));
    for (const data of junk) await client.host.send(data);
    expect(await settled(client)).toEqual([false]);
    await client.host.release(call!.id);
    // A second answer for an answered call changes nothing.
    await client.host.send(hostFraming.reply(call!, { ok: false, error: 'late duplicate' }));
    expect(await outcomes(client)).toEqual([{ ok: true, value: null }]);
    expect(client.pageErrors).toEqual([]);
  });

  it('rejects an argument that cannot be turned into JSON without sending anything', async () => {
    const client = await open();
    const before = client.host.posted.length;
    await client.page.evaluate(() => {
      const cyclic: Record<string, unknown> = {};
      cyclic.self = cyclic;
      (window as unknown as { __cyclic: unknown }).__cyclic = cyclic;
    });
    await start(
      client,
      `bridge.invoke('secret_set', { key: 'k', value: 10n }),
       bridge.invoke('secret_set', window.__cyclic),
       bridge.invoke('secret_get', { key: 'k' })`,
    );
    const [big, cyclic, after] = await outcomes(client);
    expect(big).toMatchObject({ ok: false, name: 'TypeError' });
    expect(cyclic).toMatchObject({ ok: false, name: 'TypeError' });
    // The channel still works, and only the good call went out.
    expect(after).toEqual({ ok: true, value: null });
    expect(client.host.posted.slice(before).map((p) => hostFraming.parseCall(p.text)?.body)).toEqual([
      '{"cmd":"secret_get","args":{"key":"k"}}',
    ]);
    expect(client.pageErrors).toEqual([]);
  });

  it('gives a subframe no bridge, and the host does not answer what a subframe posts', async () => {
    const client = await open();
    await client.page.evaluate(async (src) => {
      const frame = document.createElement('iframe');
      frame.src = src;
      document.body.append(frame);
      await new Promise((r) => frame.addEventListener('load', r, { once: true }));
    }, `${windowsAppOrigin}/__frame`);
    const frame = client.page.frames().find((f) => f.url().endsWith('/__frame'));
    expect(frame).toBeDefined();
    const seen = await frame!.evaluate(async (key) => {
      const w = window as unknown as {
        __QUORVEL_BRIDGE__?: unknown;
        chrome: {
          webview: {
            postMessage(m: string): void;
            addEventListener(t: string, l: (e: { data: unknown }) => void): void;
          };
        };
      };
      const got: unknown[] = [];
      w.chrome.webview.addEventListener('message', (e) => got.push(e.data));
      // Framed by hand, in both forms the host reads: a frame that knows them still gets nothing.
      const body = JSON.stringify({ cmd: 'secret_get', args: { key } });
      w.chrome.webview.postMessage(`1:${body}`);
      w.chrome.webview.postMessage(`f00d:1:${body}`);
      await new Promise((r) => setTimeout(r, 300));
      return { hasBridge: '__QUORVEL_BRIDGE__' in w, got };
    }, 'frame-probe');
    expect(seen).toEqual({ hasBridge: false, got: [] });
    expect(client.host.posted.some((p) => !p.topLevel && p.frame.endsWith('/__frame'))).toBe(true);
    expect(client.bridge.calls.filter((c) => c.args.key === 'frame-probe')).toEqual([]);
    expect(client.pageErrors).toEqual([]);
  });

  it('signs in and keeps the session across a restart through the Windows channel', async () => {
    const bridge = new FakeBridge();
    const first = await open(bridge);
    await waitForSignInScreen(first.page);
    await signIn(first.page, env.service.demo);
    await eventually(() => bridge.refreshToken).toBeTruthy();
    const stored = bridge.refreshToken;
    const bodies = first.host.calls().map((c) => c.body);
    expect(bodies.some((b) => b.startsWith('{"cmd":"secret_set","args":{"key":"accel.desktop.refreshToken"'))).toBe(
      true,
    );
    expect(first.pageErrors).toEqual([]);
    await first.context.close();

    // A new start with the same credential store restores the session without the sign-in screen.
    const second = await open(bridge);
    await waitForShell(second.page);
    await expect
      .poll(() => second.page.getByRole('button', { name: tx('zh-CN', 'tabs.accel') }).count())
      .toBeGreaterThan(0);
    expect(second.host.calls()[0]).toMatchObject({
      id: 1,
      body: '{"cmd":"secret_get","args":{"key":"accel.desktop.refreshToken"}}',
    });
    // A new document names itself afresh.
    if (first.host.calls()[0]?.doc !== undefined)
      expect(second.host.calls()[0]?.doc).not.toBe(first.host.calls()[0]?.doc);
    // The renewal rotated the token and the new one was written back through the channel.
    await eventually(() => bridge.refreshToken).not.toBe(stored);
    expect(second.pageErrors).toEqual([]);
    await second.context.close();
  });
});
