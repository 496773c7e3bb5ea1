// Fakes at the transport boundary for component tests: the page-side bridge object and fetch.
import { vi } from 'vitest';
import type { Me } from '../../ui/src/api';
import { FakeBridge } from './fakeBridge';

export const user: Me = {
  email: 'kai@example.com',
  isVip: false,
  hasAccess: true,
  vipExpiresAt: null,
  freeExpiresAt: null,
};

/** Installs the shared bridge fake with these stored secrets. */
export function installBridge(secrets: Record<string, string> = {}) {
  return new FakeBridge(secrets).install();
}

export const envelope = (data: unknown, code = 0, status = 200) =>
  new Response(JSON.stringify({ code, message: code ? 'refused' : 'ok', data }), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });

type Route = (init: RequestInit) => Response | Promise<Response>;

/** Answers by path; a path without a route is a transport failure. */
export function stubFetch(routes: Record<string, Route>) {
  const fetchMock = vi.fn(async (url: string | URL | Request, init: RequestInit = {}) => {
    const path = new URL(String(url)).pathname.replace(/^\/api\/v1/, '');
    const route = routes[`${init.method ?? 'GET'} ${path}`];
    if (!route) throw new TypeError('Failed to fetch');
    return route(init);
  });
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

export const refreshOk: Route = () => envelope({ accessToken: 'a1', refreshToken: 'r2', user });
