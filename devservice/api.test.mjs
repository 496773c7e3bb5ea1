import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startDevService } from './index.mjs';

/** @typedef {Awaited<ReturnType<typeof startDevService>>} Service */

/**
 * @param {Service} svc
 * @param {string} method
 * @param {string} path
 * @param {{ body?: unknown, token?: string, headers?: Record<string, string> }} [opts]
 */
async function call(svc, method, path, opts = {}) {
  /** @type {Record<string, string>} */
  const headers = { ...opts.headers };
  if (opts.body !== undefined) headers['Content-Type'] = 'application/json';
  if (opts.token) headers.Authorization = `Bearer ${opts.token}`;
  const res = await fetch(svc.apiBaseUrl + path, {
    method,
    headers,
    body: opts.body === undefined ? undefined : JSON.stringify(opts.body),
  });
  const text = await res.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: res.status, headers: res.headers, text, json };
}

/** @param {Service} svc */
async function login(svc, email = svc.demo.email, password = svc.demo.password) {
  const r = await call(svc, 'POST', '/auth/login', { body: { email, password } });
  expect(r.json.code).toBe(0);
  return r.json.data;
}

/** @param {Service} svc @param {string} path @param {unknown} [body] */
const test = (svc, method, path, body) =>
  fetch(`http://127.0.0.1:${svc.port}${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });

describe('with a fixed clock', () => {
  // Local noon, so a few hours either way stay on the same calendar day.
  let clock = new Date(2026, 2, 10, 12, 0, 0).getTime();
  /** @type {Service} */
  let svc;
  beforeAll(async () => {
    svc = await startDevService({
      port: 0,
      webPort: 0,
      memory: true,
      faults: true,
      quiet: true,
      tokenTtlSeconds: 900,
      now: () => clock,
    });
  });
  afterAll(() => svc.close());

  describe('password sign-in', () => {
    it('returns an AuthResult for the demo account, ignoring surrounding spaces and case in the e-mail', async () => {
      const r = await call(svc, 'POST', '/auth/login', {
        body: { email: `  ${svc.demo.email.toUpperCase()} `, password: svc.demo.password },
      });
      expect(r.status).toBe(200);
      expect(r.json).toMatchObject({ code: 0, data: { user: { email: svc.demo.email } } });
      expect(r.json.data.accessToken).toEqual(expect.any(String));
      expect(r.json.data.refreshToken).toEqual(expect.any(String));
      expect(r.json.data.accessToken).not.toBe(r.json.data.refreshToken);
      expect(Object.keys(r.json.data.user).sort()).toEqual(
        ['email', 'freeExpiresAt', 'hasAccess', 'isVip', 'vipExpiresAt'].sort(),
      );
    });

    it.each([
      ['wrong password', { email: 'demo@example.com', password: 'nope' }, 'en', 400, 1002, 'Wrong email or password.'],
      [
        'unknown account answers alike',
        { email: 'ghost@example.com', password: 'nope' },
        'zh-TW',
        400,
        1002,
        '電子郵件或密碼錯誤',
      ],
      [
        'password with spaces is not trimmed',
        { email: 'demo@example.com', password: ' demo123456 ' },
        'zh-CN',
        400,
        1002,
        '邮箱或密码错误',
      ],
      [
        'malformed e-mail',
        { email: 'not-an-email', password: 'x' },
        'en',
        400,
        1004,
        'Please enter a valid email address.',
      ],
      ['missing password', { email: 'demo@example.com' }, 'en', 400, 1004, 'Please enter your password.'],
    ])('refuses %s', async (_name, body, lang, status, code, message) => {
      const r = await call(svc, 'POST', '/auth/login', { body, headers: { 'Accept-Language': lang } });
      expect([r.status, r.json.code, r.json.message]).toEqual([status, code, message]);
    });

    it('answers a body that is not JSON with a clear refusal', async () => {
      const res = await fetch(svc.apiBaseUrl + '/auth/login', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'Accept-Language': 'en' },
        body: '{nope',
      });
      expect(res.status).toBe(400);
      expect(await res.json()).toMatchObject({ code: 1004, message: 'The request body is not valid JSON.' });
    });

    it('answers a body over 64 KiB with 413 and an envelope, and takes the next request', async () => {
      const res = await fetch(svc.apiBaseUrl + '/auth/login', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'Accept-Language': 'en' },
        body: JSON.stringify({ email: 'a@b.c', password: 'x'.repeat(70 * 1024) }),
      });
      expect(res.status).toBe(413);
      expect(await res.json()).toMatchObject({ message: 'The request body is too large.' });
      expect((await call(svc, 'GET', '/auth/config')).status).toBe(200);
    });
  });

  describe('code sign-in', () => {
    it('signs in with the mailed code once; the code cannot be used twice', async () => {
      const sent = await call(svc, 'POST', '/auth/email-code', { body: { email: svc.demo.email, scene: 'login' } });
      expect(sent.json).toMatchObject({ code: 0, data: { cooldownSeconds: 60 } });
      const { code } = await (
        await test(svc, 'GET', `/__test/code?email=${encodeURIComponent(svc.demo.email)}`)
      ).json();
      expect(code).toMatch(/^\d{6}$/);

      const ok = await call(svc, 'POST', '/auth/login-code', { body: { email: svc.demo.email, code: ` ${code} ` } });
      expect(ok.json).toMatchObject({ code: 0, data: { user: { email: svc.demo.email } } });
      const again = await call(svc, 'POST', '/auth/login-code', { body: { email: svc.demo.email, code } });
      expect([again.status, again.json.code]).toEqual([400, 1003]);
    });

    it('holds a cooldown per address and reports the seconds left', async () => {
      const email = 'demo@example.com';
      clock += 61_000;
      expect((await call(svc, 'POST', '/auth/email-code', { body: { email, scene: 'login' } })).json.code).toBe(0);
      clock += 20_000;
      const r = await call(svc, 'POST', '/auth/email-code', {
        body: { email, scene: 'login' },
        headers: { 'Accept-Language': 'en' },
      });
      expect([r.status, r.json.code, r.json.data]).toEqual([429, 1011, { cooldownSeconds: 40 }]);
      expect(r.json.message).toBe('Too many requests. Try again in 40 s.');
      clock += 40_000;
      expect((await call(svc, 'POST', '/auth/email-code', { body: { email, scene: 'login' } })).json.code).toBe(0);
    });

    it('gives up a code after five wrong tries, even when the right one follows', async () => {
      clock += 61_000;
      await call(svc, 'POST', '/auth/email-code', { body: { email: svc.demo.email, scene: 'login' } });
      const { code } = await (await test(svc, 'GET', `/__test/code?email=${svc.demo.email}`)).json();
      const wrong = code === '000000' ? '000001' : '000000';
      for (let i = 0; i < 5; i += 1) {
        expect(
          (await call(svc, 'POST', '/auth/login-code', { body: { email: svc.demo.email, code: wrong } })).json.code,
        ).toBe(1003);
      }
      const r = await call(svc, 'POST', '/auth/login-code', { body: { email: svc.demo.email, code } });
      expect(r.json.code).toBe(1003);
    });

    it('expires a code after ten minutes', async () => {
      clock += 61_000;
      await call(svc, 'POST', '/auth/email-code', { body: { email: svc.demo.email, scene: 'login' } });
      const { code } = await (await test(svc, 'GET', `/__test/code?email=${svc.demo.email}`)).json();
      clock += 10 * 60_000 + 1;
      expect((await call(svc, 'POST', '/auth/login-code', { body: { email: svc.demo.email, code } })).json.code).toBe(
        1003,
      );
    });

    it('does not reveal whether an address has an account', async () => {
      const r = await call(svc, 'POST', '/auth/email-code', { body: { email: 'nobody@example.com', scene: 'login' } });
      expect(r.json).toMatchObject({ code: 0, data: { cooldownSeconds: 60 } });
      expect((await test(svc, 'GET', '/__test/code?email=nobody@example.com')).status).toBe(404);
    });
  });

  describe('refresh rotation', () => {
    it('rotates the refresh token; a used one answers 401 with 1005', async () => {
      const first = await login(svc);
      const renewed = await call(svc, 'POST', '/auth/refresh', {
        body: { refreshToken: first.refreshToken },
        token: 'stale-access-token',
      });
      expect(renewed.json.code).toBe(0);
      expect(renewed.json.data.refreshToken).not.toBe(first.refreshToken);
      expect(renewed.json.data.user.email).toBe(svc.demo.email);

      const reused = await call(svc, 'POST', '/auth/refresh', { body: { refreshToken: first.refreshToken } });
      expect([reused.status, reused.json.code]).toEqual([401, 1005]);

      const next = await call(svc, 'POST', '/auth/refresh', { body: { refreshToken: renewed.json.data.refreshToken } });
      expect(next.json.code).toBe(0);
    });

    it.each([
      ['an unknown token', { refreshToken: 'made-up' }, 401, 1005],
      ['an empty token', { refreshToken: '' }, 400, 1004],
      ['no token', {}, 400, 1004],
    ])('refuses %s', async (_n, body, status, code) => {
      const r = await call(svc, 'POST', '/auth/refresh', { body });
      expect([r.status, r.json.code]).toEqual([status, code]);
    });
  });

  describe('GET /me', () => {
    it('needs a live access token: missing, unknown, expired and test-expired all give 401/1001', async () => {
      const missing = await call(svc, 'GET', '/me');
      expect([missing.status, missing.json.code]).toEqual([401, 1001]);
      expect((await call(svc, 'GET', '/me', { token: 'bogus' })).json.code).toBe(1001);

      const session = await login(svc);
      const me = await call(svc, 'GET', '/me', { token: session.accessToken });
      expect(me.json).toMatchObject({ code: 0, data: { email: svc.demo.email, isVip: false } });

      clock += 900_000;
      expect((await call(svc, 'GET', '/me', { token: session.accessToken })).json.code).toBe(1001);

      const fresh = await login(svc);
      await test(svc, 'POST', '/__test/expire-access');
      expect((await call(svc, 'GET', '/me', { token: fresh.accessToken })).json.code).toBe(1001);
      // The refresh token still renews the session.
      expect((await call(svc, 'POST', '/auth/refresh', { body: { refreshToken: fresh.refreshToken } })).json.code).toBe(
        0,
      );
    });
  });

  describe('daily check-in', () => {
    it('adds the reward to free time once per local day', async () => {
      clock = new Date(2026, 2, 20, 23, 30, 0).getTime();
      const { accessToken: token } = await login(svc);
      const before = (await call(svc, 'GET', '/me', { token })).json.data;
      // The demo's starting free time has run out by now.
      expect(before.hasAccess).toBe(false);

      expect((await call(svc, 'GET', '/checkin', { token })).json.data).toEqual({
        checkedInToday: false,
        rewardMinutes: 60,
      });
      // No body and no Content-Type, as the client sends it.
      const claim = await fetch(svc.apiBaseUrl + '/checkin', {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}` },
      });
      expect(await claim.json()).toMatchObject({ code: 0, data: { rewardMinutes: 60 } });

      const after = (await call(svc, 'GET', '/me', { token })).json.data;
      expect(after.hasAccess).toBe(true);
      expect(Date.parse(after.freeExpiresAt)).toBe(clock + 60 * 60_000);
      expect((await call(svc, 'GET', '/checkin', { token })).json.data.checkedInToday).toBe(true);

      clock += 10 * 60_000; // 23:40, same day
      const second = await call(svc, 'POST', '/checkin', { token, headers: { 'Accept-Language': 'en' } });
      expect([second.status, second.json.code, second.json.message]).toEqual([
        409,
        2001,
        'You have already checked in today.',
      ]);

      clock = new Date(2026, 2, 21, 0, 0, 1).getTime();
      const { accessToken: nextDay } = await login(svc);
      expect((await call(svc, 'GET', '/checkin', { token: nextDay })).json.data.checkedInToday).toBe(false);
      expect((await call(svc, 'POST', '/checkin', { token: nextDay })).json.code).toBe(0);
      // Unused time carries over: the new reward stacks on what was left (until 00:30).
      const stacked = (await call(svc, 'GET', '/me', { token: nextDay })).json.data;
      expect(Date.parse(stacked.freeExpiresAt)).toBe(new Date(2026, 2, 21, 1, 30, 0).getTime());
    });

    it('refuses check-in without a session', async () => {
      const r = await fetch(svc.apiBaseUrl + '/checkin', { method: 'POST' });
      expect(r.status).toBe(401);
      expect((await r.json()).code).toBe(1001);
    });
  });

  describe('plans', () => {
    it.each([
      ['zh-CN', 'CNY'],
      ['zh-TW', 'TWD'],
      ['en-US,en;q=0.9', 'USD'],
      [undefined, 'CNY'],
    ])('lists 1-, 3- and 12-month plans for %s in %s minor units', async (lang, currency) => {
      const r = await call(svc, 'GET', '/plans', { headers: lang ? { 'Accept-Language': lang } : {} });
      const plans = r.json.data;
      expect(plans.map((/** @type {any} */ p) => p.months)).toEqual([1, 3, 12]);
      for (const p of plans) {
        expect(p).toEqual({
          id: expect.any(String),
          months: expect.any(Number),
          days: expect.any(Number),
          price: expect.any(Number),
          monthlyPrice: Math.round(p.price / p.months),
          currency,
        });
        expect(Number.isInteger(p.price)).toBe(true);
      }
      expect(new Set(plans.map((/** @type {any} */ p) => p.id)).size).toBe(3);
    });
  });

  describe('CORS', () => {
    it.each([
      ['app://localhost', true],
      ['http://quorvel.localhost', true],
      ['https://quorvel.localhost', false],
      ['http://quorvel.localhost:8080', false],
      ['http://evil.quorvel.localhost', false],
      ['http://127.0.0.1:5173', true],
      ['http://localhost:5173', true],
      ['http://127.0.0.1:4173', true],
      ['http://evil.example', false],
      ['http://localhost:4173', false],
      ['null', false],
    ])('origin %s allowed: %s', async (origin, allowed) => {
      const pre = await fetch(svc.apiBaseUrl + '/me', {
        method: 'OPTIONS',
        headers: {
          Origin: origin,
          'Access-Control-Request-Method': 'GET',
          'Access-Control-Request-Headers': 'authorization,x-brand',
        },
      });
      const real = await fetch(svc.apiBaseUrl + '/auth/config', { headers: { Origin: origin } });
      if (allowed) {
        expect(pre.status).toBe(204);
        expect(pre.headers.get('access-control-allow-origin')).toBe(origin);
        expect(pre.headers.get('access-control-allow-methods')).toContain('POST');
        const sent = (pre.headers.get('access-control-allow-headers') ?? '').toLowerCase();
        for (const h of ['content-type', 'authorization', 'x-brand', 'accept-language']) expect(sent).toContain(h);
        expect(real.headers.get('access-control-allow-origin')).toBe(origin);
      } else {
        expect(pre.headers.get('access-control-allow-origin')).toBeNull();
        expect(real.headers.get('access-control-allow-origin')).toBeNull();
      }
    });

    it('accepts an extra origin when configured', async () => {
      const other = await startDevService({
        port: 0,
        webPort: 0,
        memory: true,
        quiet: true,
        extraOrigins: ['http://127.0.0.1:9999'],
      });
      try {
        const r = await fetch(other.apiBaseUrl + '/auth/config', { headers: { Origin: 'http://127.0.0.1:9999' } });
        expect(r.headers.get('access-control-allow-origin')).toBe('http://127.0.0.1:9999');
        expect(await r.json()).toEqual({ code: 0, message: '成功', data: { passwordLogin: true, codeLogin: true } });
      } finally {
        await other.close();
      }
    });
  });

  describe('fault injection', () => {
    afterEach(async () => {
      await test(svc, 'DELETE', '/__test/faults');
      await test(svc, 'DELETE', '/__test/requests');
    });

    it('forces status, code and message, limited by times and method', async () => {
      await test(svc, 'POST', '/__test/faults', {
        method: 'GET',
        path: '/plans',
        status: 503,
        code: 1011,
        message: '',
        times: 1,
      });
      const forced = await call(svc, 'GET', '/plans');
      expect([forced.status, forced.json]).toEqual([503, { code: 1011, message: '', data: null }]);
      expect((await call(svc, 'GET', '/plans')).json.code).toBe(0);

      await test(svc, 'POST', '/__test/faults', { method: 'POST', path: '/api/v1/auth/config', status: 500 });
      expect((await call(svc, 'GET', '/auth/config')).status).toBe(200);
    });

    it('sends a raw non-JSON body, an empty 2xx body and a 2xx envelope with a non-zero code', async () => {
      await test(svc, 'POST', '/__test/faults', { path: '/me', status: 502, rawBody: '<html>Bad gateway</html>' });
      await test(svc, 'POST', '/__test/faults', { path: '/plans', status: 200, rawBody: '' });
      await test(svc, 'POST', '/__test/faults', { path: '/auth/config', status: 200, code: 42, message: 'nope' });
      const raw = await call(svc, 'GET', '/me');
      expect([raw.status, raw.text]).toEqual([502, '<html>Bad gateway</html>']);
      const empty = await call(svc, 'GET', '/plans');
      expect([empty.status, empty.text, empty.headers.get('content-length')]).toEqual([200, '', '0']);
      expect((await call(svc, 'GET', '/auth/config')).json).toEqual({ code: 42, message: 'nope', data: null });
    });

    it('drops the connection', async () => {
      await test(svc, 'POST', '/__test/faults', { path: '/me', drop: true });
      await expect(fetch(svc.apiBaseUrl + '/me')).rejects.toThrow();
    });

    it('delays the real answer when only a delay is given', async () => {
      await test(svc, 'POST', '/__test/faults', { path: '/auth/config', delayMs: 50 });
      expect((await call(svc, 'GET', '/auth/config')).json.code).toBe(0);
    });

    it('handles a request at once and holds back its answer: a renewal has rotated before it arrives', async () => {
      const { refreshToken } = await login(svc);
      await test(svc, 'POST', '/__test/faults', { path: '/auth/refresh', answerDelayMs: 400, times: 1 });
      const settled = [];
      const late = call(svc, 'POST', '/auth/refresh', { body: { refreshToken } }).then(
        (r) => (settled.push('late'), r),
      );
      await new Promise((r) => setTimeout(r, 150));
      // The old token is spent while its answer is still on the way.
      const again = await call(svc, 'POST', '/auth/refresh', { body: { refreshToken } });
      settled.push('again');
      expect([again.status, again.json.code]).toEqual([401, 1005]);
      const first = await late;
      expect(settled).toEqual(['again', 'late']);
      expect(first.json.code).toBe(0);
      expect(first.json.data.refreshToken).not.toBe(refreshToken);
    });

    it('records API requests with their headers, without preflights', async () => {
      await fetch(svc.apiBaseUrl + '/me', { method: 'OPTIONS', headers: { Origin: 'app://localhost' } });
      await call(svc, 'GET', '/me', { token: 'abc', headers: { 'X-Brand': 'default', 'Accept-Language': 'en' } });
      await fetch(svc.apiBaseUrl + '/checkin', { method: 'POST' });
      const log = await (await test(svc, 'GET', '/__test/requests')).json();
      expect(log).toEqual([
        {
          method: 'GET',
          path: '/me',
          headers: expect.objectContaining({
            'x-brand': 'default',
            authorization: 'Bearer abc',
            'accept-language': 'en',
          }),
          bodyLength: 0,
        },
        {
          method: 'POST',
          path: '/checkin',
          headers: expect.not.objectContaining({ 'content-type': expect.anything() }),
          bodyLength: 0,
        },
      ]);
    });

    it.each([
      ['no path', { status: 500 }],
      ['a zero count', { path: '/me', times: 0 }],
      ['an impossible status', { path: '/me', status: 42 }],
    ])('rejects a fault with %s', async (_n, fault) => {
      expect((await test(svc, 'POST', '/__test/faults', fault)).status).toBe(400);
      expect((await call(svc, 'GET', '/auth/config')).status).toBe(200);
    });
  });
});

describe('without faults', () => {
  it('has no test endpoints and records nothing', async () => {
    const svc = await startDevService({ port: 0, webPort: 0, memory: true, quiet: true });
    try {
      for (const [method, path] of [
        ['POST', '/__test/faults'],
        ['DELETE', '/__test/faults'],
        ['GET', '/__test/requests'],
        ['DELETE', '/__test/requests'],
        ['GET', '/__test/code?email=demo@example.com'],
        ['POST', '/__test/expire-access'],
      ]) {
        const r = await test(svc, method, path, method === 'POST' ? { path: '/me', status: 500 } : undefined);
        expect(r.status, `${method} ${path}`).toBe(404);
      }
      expect((await call(svc, 'GET', '/auth/config')).status).toBe(200);
    } finally {
      await svc.close();
    }
  });

  it('refuses to listen beyond loopback', async () => {
    await expect(startDevService({ host: '0.0.0.0', memory: true, quiet: true })).rejects.toThrow(/loopback/);
  });
});
