// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../../../tests/ui/fakeBridge';
import { startTestService, type TestService } from '../../../tests/ui/testService';
import type { AuthResult, Me } from './types';

type Api = typeof import('./index');
const KEY = 'accel.desktop.refreshToken';

let svc: TestService;
let m: Api;
// The protected store as the bridge would keep it; "broken" makes every command fail, "refusing"
// only the commands it names (a locked store, a value too large for it).
const secrets = new Map<string, string>();
const bridge = new FakeBridge(secrets);
let broken = false;
const refusing = new Set<string>();
const local = new Map<string, string>();
// What the native side heard, in order: holds and store writes; a hold also notes how many renewals
// the service had seen by then.
let heard: string[] = [];

const inFlight = new Set<Promise<unknown>>();

function installPageFakes() {
  const run = async (command: string, args: Record<string, unknown>) => {
    await Promise.resolve();
    if (command === 'session_hold') {
      heard.push(`hold ${String(args.held)} after ${await count('POST', '/auth/refresh')} renewals`);
      return bridge.handle(command, args);
    }
    if (command !== 'secret_get') heard.push(command);
    if (broken) throw new Error('Cannot autolaunch D-Bus without X11 $DISPLAY');
    if (refusing.has(command)) throw new Error('Cannot create an item in a locked collection');
    return bridge.handle(command, args);
  };
  const invoke = (command: string, args: Record<string, unknown>) => {
    const call = run(command, args);
    inFlight.add(call);
    void call.catch(() => undefined).finally(() => inFlight.delete(call));
    return call;
  };
  vi.stubGlobal('window', { __QUORVEL_BRIDGE__: { invoke } });
  vi.stubGlobal('localStorage', {
    getItem: (k: string) => local.get(k) ?? null,
    setItem: (k: string, v: string) => void local.set(k, v),
    removeItem: (k: string) => void local.delete(k),
  });
}

/** Waits for the background store writes and removals that were issued so far. */
const settle = () => Promise.allSettled([...inFlight]);

async function signIn(remember = true): Promise<AuthResult> {
  const result = m.unwrapEnvelope(await m.api.POST<AuthResult>('/auth/login', svc.demo));
  m.storeSession(result, remember);
  await settle();
  return result;
}

const getMe = () => m.withSessionRetry(async () => m.unwrapEnvelope(await m.api.GET<Me>('/me')));

async function count(method: string, path: string) {
  return (await svc.requests()).filter((r) => r.method === method && r.path === path).length;
}

async function failureOf(p: Promise<unknown>) {
  return p.then(
    () => null,
    (err: unknown) => err,
  );
}

/** Signs in and listens for the end of the session. */
async function signInWatched(remember: boolean) {
  await signIn(remember);
  const expired = vi.fn();
  m.onSessionExpired(expired);
  return expired;
}

beforeAll(async () => {
  svc = await startTestService();
  installPageFakes();
  vi.stubEnv('QUORVEL_API_BASE_URL', svc.apiBaseUrl);
});
afterAll(async () => {
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
  await svc.close();
});
beforeEach(async () => {
  // A fresh module graph each time: the session state (renewal in flight, one-time take-over) is per process.
  vi.resetModules();
  m = await import('./index');
  secrets.clear();
  local.clear();
  broken = false;
  refusing.clear();
  heard = [];
  m.setRequestLocale('zh-CN');
  await svc.reset();
});

describe('transport through the shared client', () => {
  it('carries the request locale set for the process', async () => {
    await m.api.GET('/auth/config');
    m.setRequestLocale('zh-TW');
    await m.api.GET('/auth/config');
    const [a, b] = await svc.requests();
    expect([a!.headers['accept-language'], b!.headers['accept-language']]).toEqual(['zh-CN', 'zh-TW']);
    expect(a!.headers['x-brand']).toBe('default');
  });
});

describe('storing and reading the session', () => {
  it('keeps the refresh token only in the protected store and the access token in memory', async () => {
    const result = await signIn(true);
    expect(secrets.get(KEY)).toBe(result.refreshToken);
    expect(local.size).toBe(0);
    expect(m.getAccessToken()).toBe(result.accessToken);
    await expect(m.readRefreshToken()).resolves.toBe(result.refreshToken);
    m.clearSession();
    expect(m.getAccessToken()).toBeNull();
    await settle();
    expect(secrets.has(KEY)).toBe(false);
  });

  it('a sign-in with remember off removes a token an earlier session left', async () => {
    secrets.set(KEY, 'earlier-session-token');
    const result = await signIn(false);
    expect(m.getAccessToken()).toBe(result.accessToken);
    expect(secrets.has(KEY)).toBe(false);
  });

  it('swallows an unreachable store: reads give nothing, writes do nothing', async () => {
    broken = true;
    await signIn(true);
    await expect(m.readRefreshToken()).resolves.toBeNull();
    expect(() => m.clearSession()).not.toThrow();
  });

  it('takes a token over from local storage once, and renews with it', async () => {
    const login = m.unwrapEnvelope(await m.api.POST<AuthResult>('/auth/login', svc.demo));
    local.set(KEY, login.refreshToken);
    const renewed = await m.refreshSession();
    expect(renewed?.user.email).toBe(svc.demo.email);
    expect(local.has(KEY)).toBe(false);
    await settle();
    expect(secrets.get(KEY)).toBe(renewed!.refreshToken);
  });

  it('leaves a token already in the protected store in place when taking over', async () => {
    secrets.set(KEY, 'kept');
    local.set(KEY, 'legacy');
    await expect(m.readRefreshToken()).resolves.toBe('kept');
    expect(local.has(KEY)).toBe(false);
  });
});

describe('refreshSession', () => {
  it('makes no request without a stored token', async () => {
    await expect(m.refreshSession()).resolves.toBeNull();
    expect(await svc.requests()).toHaveLength(0);
    expect(secrets.size).toBe(0);
  });

  it('asks the store in the same task as the call, so the read runs beside the first render', async () => {
    const { refreshToken } = await signIn(true);
    vi.resetModules();
    m = await import('./index');
    const renewal = m.refreshSession();
    expect(inFlight.size).toBe(1);
    await expect(renewal).resolves.toMatchObject({ user: { email: svc.demo.email } });
    expect(secrets.get(KEY)).not.toBe(refreshToken);
  });

  it.each([
    ['code 1011', { status: 429, code: 1011 }],
    ['status 503', { status: 503, code: 5000 }],
    ['no answer', { drop: true }],
  ])('keeps the stored token when renewal meets %s', async (_name, fault) => {
    const { refreshToken } = await signIn(true);
    await svc.fault({ path: '/auth/refresh', ...fault });
    await expect(m.refreshSession()).resolves.toBeNull();
    await settle();
    expect(secrets.get(KEY)).toBe(refreshToken);
  });

  it('removes the stored token when the service refuses it with 401 and 1005', async () => {
    secrets.set(KEY, 'revoked-or-unknown');
    await expect(m.refreshSession()).resolves.toBeNull();
    await settle();
    expect(secrets.has(KEY)).toBe(false);
    const [refresh] = await svc.requests();
    expect(refresh).toMatchObject({ method: 'POST', path: '/auth/refresh' });
  });

  it('sets aside a renewal that succeeds after sign-out', async () => {
    await signIn(true);
    await svc.reset();
    // The service holds the answer back, so sign-out lands while the renewal is on the wire.
    await svc.fault({ path: '/auth/refresh', delayMs: 300 });
    const pending = m.refreshSession();
    while ((await count('POST', '/auth/refresh')) === 0) await new Promise((r) => setTimeout(r, 5));
    m.clearSession();
    await expect(pending).resolves.toBeNull();
    await settle();
    expect(m.getAccessToken()).toBeNull();
    expect(secrets.has(KEY)).toBe(false);
    expect(await count('POST', '/auth/refresh')).toBe(1);
  });
});

describe('withSessionRetry', () => {
  it('renews once for two calls that meet 1005 together, then repeats each', async () => {
    const first = await signIn(true);
    await svc.reset();
    await svc.fault({ method: 'GET', path: '/me', status: 401, code: 1005, times: 2 });
    const [a, b] = await Promise.all([getMe(), getMe()]);
    expect(a.email).toBe(svc.demo.email);
    expect(b.email).toBe(svc.demo.email);
    const log = await svc.requests();
    expect(log.map((r) => `${r.method} ${r.path}`)).toEqual([
      'GET /me',
      'GET /me',
      'POST /auth/refresh',
      'GET /me',
      'GET /me',
    ]);
    const renewedToken = m.getAccessToken();
    expect(renewedToken).not.toBe(first.accessToken);
    expect(log.slice(3).map((r) => r.headers.authorization)).toEqual([
      `Bearer ${renewedToken}`,
      `Bearer ${renewedToken}`,
    ]);
    await settle();
    expect(secrets.get(KEY)).not.toBe(first.refreshToken);
  });

  it.each([
    ['code 1011', { status: 429, code: 1011 }],
    ['status 503', { status: 503, code: 5000 }],
    ['no answer', { drop: true }],
    ['401 and 1005', { status: 401, code: 1005 }],
  ])('ends the session when renewal during a session meets %s', async (_name, fault) => {
    const expired = await signInWatched(true);
    await svc.fault({ method: 'GET', path: '/me', status: 401, code: 1005, message: '登录已过期' });
    await svc.fault({ path: '/auth/refresh', ...fault });
    const failure = await failureOf(getMe());
    expect(failure).toMatchObject({ name: 'ApiRequestError', code: 1005, message: '登录已过期' });
    expect(expired).toHaveBeenCalledTimes(1);
    expect(m.getAccessToken()).toBeNull();
    await settle();
    expect(secrets.has(KEY)).toBe(false);
  });

  it('ends an unremembered session at the first 1005 without renewing', async () => {
    const expired = await signInWatched(false);
    await svc.fault({ method: 'GET', path: '/me', status: 401, code: 1005 });
    expect(await failureOf(getMe())).toMatchObject({ code: 1005 });
    expect(expired).toHaveBeenCalledTimes(1);
    expect(await count('POST', '/auth/refresh')).toBe(0);
    expect(m.getAccessToken()).toBeNull();
  });

  it('does not renew a second 1001 and notifies nobody', async () => {
    const expired = await signInWatched(true);
    await svc.fault({ method: 'GET', path: '/me', status: 401, code: 1001 });
    expect(await failureOf(getMe())).toMatchObject({ code: 1001 });
    expect(await count('POST', '/auth/refresh')).toBe(1);
    expect(await count('GET', '/me')).toBe(2);
    expect(expired).not.toHaveBeenCalled();
  });

  it('passes other failures through without renewing', async () => {
    await signIn(true);
    await svc.fault({ method: 'GET', path: '/me', status: 500, code: 5000 });
    expect(await failureOf(getMe())).toMatchObject({ code: 5000 });
    await svc.reset();
    await svc.fault({ method: 'GET', path: '/me', drop: true });
    const transport = await failureOf(getMe());
    expect(transport).toBeInstanceOf(TypeError);
    expect(await count('POST', '/auth/refresh')).toBe(0);
  });

  it('calls expiry subscribers once each, in order, before the error arrives', async () => {
    const calls: string[] = [];
    const a = () => calls.push('a');
    const b = () => calls.push('b');
    m.onSessionExpired(a);
    const offB = m.onSessionExpired(b);
    m.onSessionExpired(a);
    const c = m.onSessionExpired(() => {
      throw new Error('a broken subscriber');
    });
    m.onSessionExpired(() => calls.push('d'));
    await svc.fault({ method: 'GET', path: '/me', status: 401, code: 1001 });
    await getMe().catch(() => calls.push('error'));
    offB();
    c();
    await getMe().catch(() => calls.push('error'));
    expect(calls).toEqual(['a', 'b', 'd', 'error', 'a', 'd', 'error']);
  });
});

describe('a close during a renewal', () => {
  it.each([
    ['is answered', {}, ['secret_set'], true],
    ['is refused', { status: 401, code: 1005 }, ['secret_delete'], false],
    ['meets passing trouble', { status: 503, code: 5000 }, [], true],
  ])(
    'is held from before the renewal leaves until its outcome is in the store, when it %s',
    async (_name, fault, writes, kept) => {
      const { refreshToken } = await signIn(true);
      await svc.reset();
      if ('status' in fault) await svc.fault({ path: '/auth/refresh', ...fault });
      heard = [];
      const renewed = await m.refreshSession();
      await settle();
      await new Promise((r) => setTimeout(r, 50));
      expect(heard).toEqual(['hold true after 0 renewals', ...writes, 'hold false after 1 renewals']);
      expect(secrets.has(KEY)).toBe(kept);
      if (renewed) expect(secrets.get(KEY)).toBe(renewed.refreshToken);
      else if (kept) expect(secrets.get(KEY)).toBe(refreshToken);
    },
  );

  it('is held until a slow store has answered, not merely until the answer arrived', async () => {
    await signIn(true);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const bridge = window.__QUORVEL_BRIDGE__!;
    vi.stubGlobal('window', {
      __QUORVEL_BRIDGE__: {
        invoke: async (command: string, args: Record<string, unknown>) => {
          if (command === 'secret_set') await gate;
          return bridge.invoke(command, args);
        },
      },
    });
    try {
      heard = [];
      const renewed = await m.refreshSession();
      expect(renewed).not.toBeNull();
      await new Promise((r) => setTimeout(r, 50));
      expect(heard).toEqual(['hold true after 0 renewals']);
      release();
      await new Promise((r) => setTimeout(r, 50));
      expect(heard).toEqual(['hold true after 0 renewals', 'secret_set', 'hold false after 1 renewals']);
    } finally {
      installPageFakes();
    }
  });
});

describe('a store that will not keep the token', () => {
  it('keeps the session for the run, renews with the token in hand and says once that it is not remembered', async () => {
    const notices: string[] = [];
    m.onSessionNotice((n) => notices.push(n));
    refusing.add('secret_set');
    const login = await signIn(true);
    expect(notices).toEqual(['notRemembered']);
    // The service rotates strictly: the renewal must use what it was given, not what the store kept.
    const first = await m.refreshSession();
    expect(first?.refreshToken).toBeTruthy();
    const second = await m.refreshSession();
    expect(second?.refreshToken).toBeTruthy();
    expect(await count('POST', '/auth/refresh')).toBe(2);
    await settle();
    expect(secrets.has(KEY)).toBe(false);
    expect(m.getAccessToken()).toBe(second!.accessToken);
    expect(second!.refreshToken).not.toBe(login.refreshToken);
    expect(notices).toEqual(['notRemembered']);
  });

  it('never sends a refused token again, even when the store could not remove it', async () => {
    secrets.set(KEY, 'revoked-or-unknown');
    refusing.add('secret_delete');
    await expect(m.refreshSession()).resolves.toBeNull();
    await settle();
    expect(secrets.get(KEY)).toBe('revoked-or-unknown');
    await expect(m.refreshSession()).resolves.toBeNull();
    expect(await count('POST', '/auth/refresh')).toBe(1);
  });
});

describe('the end of a session', () => {
  it.each([
    ['refused at start-up', 'start', { status: 401, code: 1005 }],
    ['refused during the session', 'session', { status: 401, code: 1005 }],
    ['not renewable during the session', 'session', { status: 503, code: 5000 }],
    ['unremembered', 'unremembered', null],
  ])('is told once when %s', async (_name, when, fault) => {
    const notices: string[] = [];
    m.onSessionNotice((n) => notices.push(n));
    if (fault) await svc.fault({ path: '/auth/refresh', ...fault });
    if (when === 'start') {
      secrets.set(KEY, 'revoked-or-unknown');
      await m.refreshSession();
    } else {
      await signIn(when !== 'unremembered');
      await svc.fault({ method: 'GET', path: '/me', status: 401, code: 1005 });
      // Two calls meet the expiry together: still one notice.
      await Promise.all([failureOf(getMe()), failureOf(getMe())]);
    }
    expect(notices).toEqual(['ended']);
  });

  it('is not told for passing trouble at start-up, nor for a sign-out', async () => {
    const notices: string[] = [];
    m.onSessionNotice((n) => notices.push(n));
    const { refreshToken } = await signIn(true);
    await svc.fault({ path: '/auth/refresh', status: 503, code: 5000 });
    await m.refreshSession();
    m.clearSession();
    await settle();
    expect(notices).toEqual([]);
    expect(refreshToken).toBeTruthy();
  });
});
