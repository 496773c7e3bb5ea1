// Test support for the screen tests: a fake account service at the fetch boundary, a fake
// bridge, and the real AppProvider around the screen under test.
import { act, cleanup, render } from '@testing-library/preact';
import { options, type ComponentChildren, type VNode } from 'preact';
import { useEffect } from 'preact/hooks';
import { vi } from 'vitest';
import { AppProvider, useApp } from '../../ui/src/state';
import type { Preferences } from '../../ui/src/state';
import type { Me } from '../../ui/src/api';
import { clearSession } from '../../ui/src/api';
import { ConnectionCore } from '../../ui/src/core';
import { PREFS_KEY } from '../../ui/src/storage';
import { FakeBridge } from './fakeBridge';

export interface Sent {
  method: string;
  path: string;
  headers: Headers;
  body: unknown;
  rawBody: BodyInit | null | undefined;
}

type Reply = { status?: number; body?: unknown; raw?: string } | Error;
type Route = Reply | ((req: Sent) => Reply | Promise<Reply>);

export const ok = (data: unknown): Reply => ({ body: { code: 0, message: 'ok', data } });
export const refuse = (status: number, code: number, message: string): Reply => ({
  status,
  body: { code, message, data: null },
});

/** Stubs fetch with "METHOD /path" routes; unknown routes answer 404. Returns the log of requests. */
export function fakeService(routes: Record<string, Route>): Sent[] {
  const log: Sent[] = [];
  vi.stubGlobal('fetch', async (input: string, init: RequestInit = {}) => {
    const path = String(input).replace(/^https?:\/\/[^/]+\/api\/v1/, '');
    const method = init.method ?? 'GET';
    const rawBody = init.body;
    const req: Sent = {
      method,
      path,
      headers: new Headers(init.headers),
      body: typeof rawBody === 'string' ? JSON.parse(rawBody) : undefined,
      rawBody,
    };
    log.push(req);
    const route = routes[`${method} ${path}`];
    const reply =
      typeof route === 'function' ? await route(req) : (route ?? { status: 404, body: { code: 404, message: 'nope' } });
    if (reply instanceof Error) throw reply;
    const text = reply.raw ?? JSON.stringify(reply.body);
    return new Response(text, { status: reply.status ?? 200, headers: { 'Content-Type': 'application/json' } });
  });
  return log;
}

export { FakeBridge };

/** Installs a fresh shared bridge fake with an empty store. */
export function fakeBridge(): FakeBridge {
  return new FakeBridge().install();
}

export const freeUser: Me = {
  email: 'ada@example.com',
  isVip: false,
  hasAccess: true,
  vipExpiresAt: null,
  freeExpiresAt: '2026-03-01T08:00:00Z',
};

function SignIn({ me, children }: { me: Me; children: ComponentChildren }) {
  const app = useApp();
  useEffect(() => app.setMe(me), []);
  return app.me ? <>{children}</> : null;
}

/** Exposes the live AppState to the test. */
export let app: ReturnType<typeof useApp>;
function Spy() {
  app = useApp();
  return null;
}

export interface Setup {
  me?: Me | null;
  prefs?: Partial<Preferences>;
}

/** Renders `ui` inside the real provider, signed in as `me` unless it is null; its engine is `app.core`. */
export function renderScreen(ui: ComponentChildren, { me = freeUser, prefs }: Setup = {}) {
  if (prefs) localStorage.setItem(PREFS_KEY, JSON.stringify(prefs));
  const body = me ? <SignIn me={me}>{ui}</SignIn> : ui;
  return render(
    <AppProvider>
      <Spy />
      {body}
    </AppProvider>,
  );
}

/** For a whole `AppRoot`: the engine its provider made, caught as the screens read it. */
export function watchEngine(): () => ConnectionCore {
  const read = vi.spyOn(ConnectionCore.prototype, 'snapshot');
  return () => read.mock.contexts.at(-1) as ConnectionCore;
}

export function resetWorld() {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
  localStorage.clear();
  delete window.__QUORVEL_BRIDGE__;
  // Ends whatever session a test left behind (the bridge is gone, so the store keeps nothing).
  clearSession();
}

/** Moves fake time forward inside act, so renders and effects follow. */
export const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

/** The components rendered again while fake time moves `ms` forward, by name. */
export async function drawnDuring(ms: number): Promise<string[]> {
  const drawn: string[] = [];
  const hooks = options as { diffed?: (v: VNode) => void };
  const before = hooks.diffed;
  hooks.diffed = (v) => {
    if (typeof v.type === 'function') drawn.push(v.type.name);
    before?.(v);
  };
  try {
    await advance(ms);
  } finally {
    hooks.diffed = before;
  }
  return drawn;
}

/** Lets pending answers travel through the screen under real timers. */
export const settle = async () => {
  for (let i = 0; i < 5; i++) await act(() => new Promise<void>((r) => setTimeout(r, 0)));
};
