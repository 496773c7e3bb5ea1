import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { dock, FakeBridge, eventually, openTab, signIn, useClientEnv, tx, waitForSignInScreen } from './lib';

const L = 'zh-CN';

describe('session renewal in the client', () => {
  const env = useClientEnv();

  async function expireAccess() {
    const res = await fetch(`${env.control.origin}/__test/expire-access`, { method: 'POST' });
    expect(res.ok).toBe(true);
  }

  it('renews an expired access token once and repeats the call', async () => {
    const { page, bridge, pageErrors } = await env.open();
    await signIn(page, env.service.demo);
    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.checkin') })
      .first()
      .waitFor();
    const before = bridge.refreshToken;
    await openTab(page, L, 'buy');
    await expireAccess();
    await env.control.clearRequests();
    await openTab(page, L, 'accel');
    await page
      .getByRole('button')
      .filter({ hasText: /今日签到可领|今天已经签到过了/ })
      .waitFor();
    const reqs = (await env.control.requests()).map((r) => `${r.method} ${r.path}`);
    expect(reqs.filter((r) => r === 'POST /auth/refresh')).toHaveLength(1);
    expect(reqs.filter((r) => r === 'GET /checkin')).toHaveLength(2);
    // The renewal rotated the remembered token.
    await eventually(() => bridge.refreshToken).not.toBe(before);
    expect(bridge.refreshToken).toBeTruthy();
    expect(pageErrors).toEqual([]);
  });

  it('returns to the sign-in screen and forgets the token when renewal is refused', async () => {
    const { page, bridge, pageErrors } = await env.open();
    await signIn(page, env.service.demo);
    await eventually(() => bridge.refreshToken).toBeTruthy();
    await openTab(page, L, 'buy');
    await expireAccess();
    await env.control.fault({
      method: 'POST',
      path: '/auth/refresh',
      status: 401,
      code: 1005,
      message: 'expired',
      times: 1,
    });
    await openTab(page, L, 'accel');
    await waitForSignInScreen(page);
    await eventually(() => bridge.refreshToken).toBeUndefined();
    // The tab resets, so the next sign-in starts on the connect tab.
    await signIn(page, env.service.demo);
    expect(
      await dock(page)
        .getByRole('button', { name: tx(L, 'tabs.accel') })
        .getAttribute('aria-current'),
    ).toBe('page');
    expect(pageErrors).toEqual([]);
  });
});

describe('one renewal for many expired calls', () => {
  const env = useClientEnv();
  type Api = typeof import('../../ui/src/api/index');
  let m: Api;
  const secrets = new Map<string, string>();

  beforeAll(async () => {
    // The interface's own request and session modules, run against the service over HTTP,
    // with the bridge replaced by an in-memory store.
    vi.stubGlobal('window', { __QUORVEL_BRIDGE__: new FakeBridge(secrets).pageObject() });
    vi.stubEnv('QUORVEL_API_BASE_URL', env.apiBaseUrl);
    vi.resetModules();
    m = await import('../../ui/src/api/index');
  });
  afterAll(async () => {
    vi.unstubAllGlobals();
    vi.unstubAllEnvs();
  });

  it('ten calls failing with 1005 at once send exactly one POST /auth/refresh and each repeats once', async () => {
    const login = m.unwrapEnvelope(
      await m.api.POST<{ accessToken: string; refreshToken: string; user: unknown }>('/auth/login', env.service.demo),
    );
    m.storeSession(login as Parameters<Api['storeSession']>[0], true);
    await eventually(() => secrets.size).toBe(1);
    await fetch(`${env.control.origin}/__test/expire-access`, { method: 'POST' });
    await env.control.clearRequests();
    // The renewal is held back a little so that every first attempt has failed while it is pending.
    await env.control.fault({ method: 'POST', path: '/auth/refresh', delayMs: 500, times: 1 });
    const paths = ['/me', '/checkin'];
    const results = await Promise.all(
      Array.from({ length: 10 }, (_, i) =>
        m.withSessionRetry(async () => m.unwrapEnvelope(await m.api.GET(paths[i % 2]!))),
      ),
    );
    expect(results).toHaveLength(10);
    const reqs = (await env.control.requests()).map((r) => `${r.method} ${r.path}`);
    expect(reqs.filter((r) => r === 'POST /auth/refresh')).toHaveLength(1);
    expect(reqs.filter((r) => r === 'GET /me')).toHaveLength(10);
    expect(reqs.filter((r) => r === 'GET /checkin')).toHaveLength(10);
  });
});
