// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createServer } from 'node:net';
import { ApiRequestError, createApiClient, errorText, unwrapEnvelope, type ApiClient } from './client';
import type { AuthConfig, AuthResult } from './types';
import { startTestService, type TestService } from '../../../tests/ui/testService';

let svc: TestService;
let locale = 'zh-CN';
let token: string | null = null;
let client: ApiClient;

beforeAll(async () => {
  svc = await startTestService();
  client = createApiClient({
    baseUrl: `${svc.apiBaseUrl}/`,
    brand: 'default',
    locale: () => locale,
    getAccessToken: () => token,
  });
});
afterAll(() => svc.close());
beforeEach(async () => {
  await svc.reset();
  locale = 'zh-CN';
  token = null;
});

describe('request headers', () => {
  it('stamps brand and language, and Authorization only while a token is held', async () => {
    await client.GET('/auth/config');
    locale = 'en';
    token = 'tok-123';
    await client.GET('/auth/config');
    token = '';
    await client.POST('/auth/email-code', { email: 'a@b.c', scene: 'login' });
    const [first, second, third] = await svc.requests();
    expect(first!.headers).toMatchObject({ 'x-brand': 'default', 'accept-language': 'zh-CN' });
    expect(first!.headers.authorization).toBeUndefined();
    expect(second!.headers).toMatchObject({ 'accept-language': 'en', authorization: 'Bearer tok-123' });
    expect(third!.headers.authorization).toBeUndefined();
    expect(third!.headers['content-type']).toBe('application/json');
  });

  it('sends POST /checkin with neither body nor Content-Type', async () => {
    await client.POST('/checkin');
    const [request] = await svc.requests();
    expect(request).toMatchObject({ method: 'POST', path: '/checkin', bodyLength: 0 });
    expect(request!.headers['content-type']).toBeUndefined();
  });
});

describe('answers', () => {
  it('signs in with the demo account and unwraps the AuthResult', async () => {
    const result = unwrapEnvelope(await client.POST<AuthResult>('/auth/login', svc.demo));
    expect(result.accessToken).toEqual(expect.any(String));
    expect(result.user.email).toBe(svc.demo.email);
    const config = unwrapEnvelope(await client.GET<AuthConfig>('/auth/config'));
    expect(config).toEqual({ passwordLogin: true, codeLogin: true });
  });

  it('turns a refusal into ApiRequestError with the service message', async () => {
    const outcome = await client.POST('/auth/login', { email: svc.demo.email, password: 'wrong' });
    expect(() => unwrapEnvelope(outcome)).toThrowError(ApiRequestError);
    try {
      unwrapEnvelope(outcome);
    } catch (err) {
      expect(err).toMatchObject({ status: 400, code: 1002 });
      expect(errorText(err, 'fallback')).not.toBe('fallback');
    }
  });

  it.each([
    ['204', { status: 204 }, { status: 204, code: 5000, message: 'No Content' }],
    [
      'an HTML error page',
      { status: 502, rawBody: '<html>bad gateway</html>' },
      { status: 502, code: 5000, message: 'Bad Gateway' },
    ],
    ['an empty failure message', { status: 400, code: 1004, message: '' }, { status: 400, code: 1004, message: '' }],
    ['code 0 under status 500', { status: 500, code: 0, message: 'x' }, { status: 500, code: 0, message: 'x' }],
    ['an empty 2xx body', { status: 200, rawBody: '' }, { status: 200, code: 5000, message: 'OK' }],
  ])('fails %s with ApiRequestError', async (_name, fault, expected) => {
    await svc.fault({ path: '/auth/config', ...fault });
    let caught: unknown;
    try {
      unwrapEnvelope(await client.GET('/auth/config'));
    } catch (err) {
      caught = err;
    }
    expect(caught).toBeInstanceOf(ApiRequestError);
    expect(caught).toMatchObject(expected);
    expect((caught as ApiRequestError).data).toBeUndefined();
  });

  it('resolves a success envelope without data to nothing', async () => {
    await svc.fault({ path: '/auth/config', status: 200, code: 0, message: 'ok' });
    expect(unwrapEnvelope(await client.GET('/auth/config'))).toBeNull();
  });

  it.each([
    ['a non-JSON 2xx body', { status: 200, rawBody: '<html>portal</html>' }],
    ['a dropped connection', { drop: true }],
  ])('passes a transport failure through for %s', async (_name, fault) => {
    await svc.fault({ path: '/auth/config', ...fault });
    const failure = await client.GET('/auth/config').then(
      () => null,
      (err: unknown) => err,
    );
    expect(failure).toBeInstanceOf(Error);
    expect(failure).not.toBeInstanceOf(ApiRequestError);
    expect(errorText(failure, 'fallback')).toBe('fallback');
  });

  it('passes a refused connection through as a transport failure', async () => {
    const port = await new Promise<number>((resolve) => {
      const s = createServer().listen(0, '127.0.0.1', () => {
        const p = (s.address() as { port: number }).port;
        s.close(() => resolve(p));
      });
    });
    const closed = createApiClient({ baseUrl: `http://127.0.0.1:${port}/api/v1` });
    const failure = await closed.GET('/me').catch((err: unknown) => err);
    expect(failure).toBeInstanceOf(TypeError);
    expect(errorText(failure, 'fallback')).toBe('fallback');
  });
});
