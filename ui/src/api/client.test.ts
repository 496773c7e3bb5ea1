import { describe, expect, it } from 'vitest';
import { ApiRequestError, createApiClient, errorText, unwrapEnvelope, type ApiOutcome } from './client';

function outcome(status: number, body: { data?: unknown; error?: unknown } = {}, statusText = 'Reason'): ApiOutcome {
  return { response: { status, statusText, headers: new Headers() }, ...body } as ApiOutcome;
}

describe('unwrapEnvelope', () => {
  it.each<[string, ApiOutcome, unknown]>([
    ['data of a success', outcome(200, { data: { code: 0, message: 'ok', data: { a: 1 } } }), { a: 1 }],
    ['nothing when data is absent', outcome(200, { data: { code: 0, message: '' } }), undefined],
    ['null data', outcome(201, { data: { code: 0, message: '', data: null } }), null],
  ])('returns %s', (_name, o, expected) => {
    expect(unwrapEnvelope(o)).toEqual(expected);
  });

  it.each<[string, ApiOutcome, { status: number; code: number; message: string; data?: unknown }]>([
    [
      '2xx with a non-zero code',
      outcome(200, { data: { code: 1011, message: '太频繁' } }),
      { status: 200, code: 1011, message: '太频繁' },
    ],
    [
      'code 0 under a failure status',
      outcome(400, { error: { code: 0, message: 'm' } }),
      { status: 400, code: 0, message: 'm' },
    ],
    ['no body (204)', outcome(204, {}, 'No Content'), { status: 204, code: 5000, message: 'No Content' }],
    [
      'empty failure text',
      outcome(502, { error: '' }, 'Bad Gateway'),
      { status: 502, code: 5000, message: 'Bad Gateway' },
    ],
    [
      'raw text failure body',
      outcome(502, { error: '<html>proxy</html>' }, 'Bad Gateway'),
      { status: 502, code: 5000, message: 'Bad Gateway' },
    ],
    ['raw text without a reason phrase', outcome(502, { error: 'x' }, ''), { status: 502, code: 5000, message: '' }],
    [
      'an empty message stays empty',
      outcome(400, { error: { code: 1002, message: '' } }),
      { status: 400, code: 1002, message: '' },
    ],
    [
      'null fields fall back',
      outcome(401, { error: { code: null, message: null } }, 'Unauthorized'),
      { status: 401, code: 5000, message: 'Unauthorized' },
    ],
    [
      'a code that is the text "0"',
      outcome(200, { data: { code: '0', message: 'x' } }),
      { status: 200, code: 5000, message: 'x' },
    ],
    [
      'failure data is carried',
      outcome(422, { error: { code: 1003, message: 'bad', data: { field: 'email' } } }),
      { status: 422, code: 1003, message: 'bad', data: { field: 'email' } },
    ],
    [
      'a JSON array body',
      outcome(500, { error: [1, 2] }, 'Internal Server Error'),
      { status: 500, code: 5000, message: 'Internal Server Error' },
    ],
  ])('raises ApiRequestError for %s', (_name, o, expected) => {
    let caught: unknown;
    try {
      unwrapEnvelope(o);
    } catch (err) {
      caught = err;
    }
    expect(caught).toBeInstanceOf(ApiRequestError);
    const err = caught as ApiRequestError;
    expect(err).toBeInstanceOf(Error);
    expect(err.name).toBe('ApiRequestError');
    expect({
      status: err.status,
      code: err.code,
      message: err.message,
      ...('data' in err ? { data: err.data } : {}),
    }).toEqual(expected);
  });
});

describe('errorText', () => {
  it.each<[string, unknown, string]>([
    ['the service message', new ApiRequestError(400, 1002, '密码错误'), '密码错误'],
    ['the fallback for an empty message', new ApiRequestError(400, 1002, ''), 'fallback'],
    ['the fallback for a transport failure', new TypeError('Failed to fetch'), 'fallback'],
    ['the fallback for a non-error', 'boom', 'fallback'],
  ])('gives %s', (_name, error, text) => {
    expect(errorText(error, 'fallback')).toBe(text);
  });
});

describe('createApiClient body reading', () => {
  const client = (response: Response) =>
    createApiClient({ baseUrl: 'http://x.test/api/', fetch: async () => response });

  it('treats an empty 2xx text without a length as no body, and non-JSON 2xx as a transport failure', async () => {
    const empty = await client(new Response('', { status: 200 })).GET('/me');
    expect(empty.data).toBeUndefined();
    await expect(client(new Response('<html>', { status: 200 })).GET('/me')).rejects.toBeInstanceOf(SyntaxError);
  });

  it('joins the base URL and path with a single slash', async () => {
    let url = '';
    const c = createApiClient({
      baseUrl: 'http://x.test/api/v1/',
      fetch: async (input) => {
        url = String(input);
        return new Response('{"code":0,"message":"","data":1}', { status: 200 });
      },
    });
    expect(unwrapEnvelope(await c.GET('/me'))).toBe(1);
    expect(url).toBe('http://x.test/api/v1/me');
  });
});
