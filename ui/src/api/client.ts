import { apiBaseUrl, brandId, stripOneSlash } from '../brand';
import type { Envelope } from './types';
import { ServiceCode } from './serviceCodes.mjs';
import { getAccessToken } from './token';

export interface ApiClientOptions {
  baseUrl: string;
  brand?: string;
  /** Read just before each request is sent. */
  locale?: () => string | null | undefined;
  /** Read just before each request is sent. */
  getAccessToken?: () => string | null | undefined;
  /** Injected only by unit tests; defaults to the page's own fetch. */
  fetch?: typeof fetch;
}

/** The raw answer of one call: the response plus the success body or the failure body. */
export interface ApiOutcome<T = unknown> {
  response: { status: number; statusText: string; headers: Headers };
  /** Parsed success body (2xx with a body). */
  data?: Envelope<T>;
  /** Failure body (non-2xx): parsed JSON, or the raw text when it is not JSON. */
  error?: unknown;
}

export interface ApiClient {
  GET<T = unknown>(path: string): Promise<ApiOutcome<T>>;
  POST<T = unknown>(path: string, body?: unknown): Promise<ApiOutcome<T>>;
}

/** The service answered and refused, or answered with something that is not a success envelope. */
export class ApiRequestError extends Error {
  override readonly name = 'ApiRequestError';
  readonly status: number;
  readonly code: number;
  readonly data?: unknown;

  constructor(status: number, code: number, message: string, data?: unknown) {
    super(message);
    this.status = status;
    this.code = code;
    if (data !== undefined) this.data = data;
  }
}

let requestLocale = 'zh-CN';

export function setRequestLocale(locale: string): void {
  requestLocale = locale;
}

export function getRequestLocale(): string {
  return requestLocale;
}

const isSuccess = (status: number): boolean => status >= 200 && status < 300;

function hasNoBody(response: Response): boolean {
  if (response.status === 204) return true;
  const length = response.headers.get('Content-Length');
  const encoding = response.headers.get('Transfer-Encoding') ?? '';
  return length !== null && length.trim() === '0' && !encoding.toLowerCase().includes('chunked');
}

async function readOutcome<T>(response: Response): Promise<ApiOutcome<T>> {
  const outcome: ApiOutcome<T> = {
    response: { status: response.status, statusText: response.statusText, headers: response.headers },
  };
  if (hasNoBody(response)) return outcome;
  const text = await response.text();
  if (isSuccess(response.status)) {
    if (text === '' && response.headers.get('Content-Length') === null) return outcome;
    // Not valid JSON: the SyntaxError is the transport failure the caller sees.
    outcome.data = JSON.parse(text) as Envelope<T>;
    return outcome;
  }
  try {
    outcome.error = JSON.parse(text);
  } catch {
    outcome.error = text;
  }
  return outcome;
}

export function createApiClient(options: ApiClientOptions): ApiClient {
  const baseUrl = stripOneSlash(options.baseUrl);

  async function send<T>(method: 'GET' | 'POST', path: string, body?: unknown): Promise<ApiOutcome<T>> {
    const headers = new Headers();
    const init: RequestInit = { method, headers, redirect: 'follow' };
    if (body !== undefined) {
      init.body = JSON.stringify(body);
      headers.set('Content-Type', 'application/json');
    }
    if (options.brand) headers.set('X-Brand', options.brand);
    const locale = options.locale?.();
    if (locale) headers.set('Accept-Language', locale);
    const token = options.getAccessToken?.();
    if (token) headers.set('Authorization', `Bearer ${token}`);
    const doFetch = options.fetch ?? fetch;
    const response = await doFetch(baseUrl + path, init);
    return readOutcome<T>(response);
  }

  return {
    GET: <T = unknown>(path: string) => send<T>('GET', path),
    POST: <T = unknown>(path: string, body?: unknown) => send<T>('POST', path, body),
  };
}

function field(body: unknown, name: string): unknown {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) return undefined;
  return (body as Record<string, unknown>)[name];
}

/** Returns the `data` of a successful call or throws `ApiRequestError`. */
export function unwrapEnvelope<T>(outcome: ApiOutcome<T>): T {
  const { status, statusText } = outcome.response;
  const body: unknown = outcome.data !== undefined ? outcome.data : outcome.error;
  const code = field(body, 'code');
  const empty = body === undefined || body === null || body === '';
  if (!isSuccess(status) || empty || code !== 0) {
    const message = field(body, 'message');
    const data = field(body, 'data');
    throw new ApiRequestError(
      status,
      typeof code === 'number' ? code : ServiceCode.internal,
      message === undefined || message === null ? statusText : String(message),
      data === null ? undefined : data,
    );
  }
  return field(body, 'data') as T;
}

/** The one line a screen shows for a failure: the service's own message, or the caller's text. */
export function errorText(error: unknown, fallback: string): string {
  return error instanceof ApiRequestError && error.message !== '' ? error.message : fallback;
}

/** The client every screen uses. */
export const api: ApiClient = createApiClient({
  baseUrl: apiBaseUrl,
  brand: brandId,
  locale: () => requestLocale,
  getAccessToken,
});
