import { afterEach, describe, expect, it, vi } from 'vitest';
import { setRequestLocale } from './client';
import { askSignInConfigEarly, dropEarlySignInConfig, takeEarlySignInConfig } from './startConfig';

const config = { passwordLogin: true, codeLogin: false };

afterEach(() => {
  dropEarlySignInConfig();
  vi.unstubAllGlobals();
});

function answering(reply: () => Response) {
  const fetch = vi.fn(async () => reply());
  vi.stubGlobal('fetch', fetch);
  return fetch;
}
const okReply = () => new Response(JSON.stringify({ code: 0, message: 'ok', data: config }));

describe('the sign-in configuration asked for early', () => {
  it('is one request in the language of the moment, taken once', async () => {
    const fetch = answering(okReply);
    setRequestLocale('zh-TW');
    askSignInConfigEarly();
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(
      new Headers((fetch.mock.calls[0] as unknown as [string, RequestInit])[1].headers).get('Accept-Language'),
    ).toBe('zh-TW');
    await expect(takeEarlySignInConfig('zh-TW')).resolves.toEqual(config);
    expect(takeEarlySignInConfig('zh-TW')).toBeNull();
  });

  it.each([
    ['asked in another language', () => takeEarlySignInConfig('en')],
    ['dropped once a session came back', () => (dropEarlySignInConfig(), takeEarlySignInConfig('zh-CN'))],
  ])('is not taken when %s', (_, take) => {
    answering(okReply);
    setRequestLocale('zh-CN');
    askSignInConfigEarly();
    expect(take()).toBeNull();
  });

  it('left untaken after a failure, reports nothing', async () => {
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    answering(() => {
      throw new TypeError('Failed to fetch');
    });
    askSignInConfigEarly();
    dropEarlySignInConfig();
    await new Promise((r) => setTimeout(r, 20));
    process.off('unhandledRejection', unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });
});
