// Fakes at the transport boundary for component tests: the page-side bridge object and fetch.
import { vi } from 'vitest';
import type { Me } from '../../ui/src/api';

export const user: Me = { email: 'kai@example.com', isVip: false, hasAccess: true, vipExpiresAt: null, freeExpiresAt: null };

export function installBridge(secrets: Record<string, string> = {}) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  window.__QUORVEL_BRIDGE__ = {
    async invoke(cmd, args) {
      calls.push([cmd, args]);
      const key = String(args.key);
      if (cmd === 'secret_get') return secrets[key] ?? null;
      if (cmd === 'secret_set') secrets[key] = String(args.value);
      else if (cmd === 'secret_delete') delete secrets[key];
      else if (cmd === 'session_hold') return null;
      else throw new Error('unknown command');
      return null;
    },
  };
  return { secrets, calls };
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
