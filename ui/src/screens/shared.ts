import { useRef } from 'preact/hooks';
import { api, unwrapEnvelope } from '../api';
import { webBaseUrl } from '../brand';
import { demoNodes, type RouteMode } from '../core';
import { formatDateTime } from '../format';
import type { Me } from '../api';
import type { ClientKey } from '../locale';
import type { AppState, Translate } from '../state';

// One place where the screens meet the transport, so each call reads as a plain promise of data.
export async function getData<T>(path: string): Promise<T> {
  return unwrapEnvelope(await api.GET(path)) as T;
}

export async function postData<T>(path: string, body?: object): Promise<T> {
  return unwrapEnvelope(await (body === undefined ? api.POST(path) : api.POST(path, body))) as T;
}

/** Milliseconds on a clock that setting the system time does not move; for waits and throttles. */
export const monoNow = () => performance.now();

/** A moment some time ahead, as both clocks see it. */
export interface Deadline {
  mono: number;
  wall: number;
}

export const deadlineIn = (ms: number): Deadline => ({ mono: monoNow() + ms, wall: Date.now() + ms });

/**
 * Time left until a deadline: the monotonic clock decides, except that a machine asleep may stop that
 * clock while the service's own time runs on, so the wall clock may shorten the wait but never lengthen it.
 */
export const msLeft = (d: Deadline): number => Math.max(0, Math.min(d.mono - monoNow(), d.wall - Date.now()));

/** The part of the address before its first "@", or all of it. */
export function userName(email: string | null | undefined): string {
  if (!email) return '';
  const at = email.indexOf('@');
  return at < 0 ? email : email.slice(0, at);
}

/** A stored instant as shown, or '' when there is none or it cannot be read. */
export const shownTime = (at: string | null | undefined): string => (at ? formatDateTime(at) : '');

/** The line under the name on the Connect and Me tabs: when the user's access time ends (PLUS time
 *  for members, free time otherwise). */
export function expiryLine(t: Translate, me: Me | null | undefined): string {
  const time = shownTime(me?.isVip ? me.vipExpiresAt : me?.freeExpiresAt);
  return time ? t('home.expires', { time }) : t('home.noExpire');
}

export const levelKey = (me: Me | null | undefined): ClientKey => (me?.isVip ? 'home.vip' : 'home.free');

/** The line a connection really uses: a PLUS-only line falls back to the smart pick for anyone else. */
export function usableNodeId(nodeId: string | null | undefined, me: Me | null | undefined): string | null {
  const node = demoNodes.find((n) => n.id === nodeId);
  return node?.tier === 'vip' && !me?.isVip ? null : (nodeId ?? null);
}

/** A new routing mode: remembered, and a running connection moves over to it. */
export function changeMode(app: AppState, mode: RouteMode): void {
  app.setPref('mode', mode);
  void app.core.reload({ nodeId: usableNodeId(app.prefs.nodeId, app.me), mode });
}

// The locale and the plan come from storage and the service: each stays one path segment or value.
const site = (locale: string, rest: string) => `${webBaseUrl}/${encodeURIComponent(locale)}/${rest}`;

/** Member-centre page address, built from the locale at the moment of use. */
export function memberUrl(locale: string, page: string): string {
  return site(locale, 'app/' + page);
}

export const helpUrl = (locale: string) => site(locale, 'help');

export const payUrl = (locale: string, plan: string | number) =>
  site(locale, 'app/buy?plan=' + encodeURIComponent(String(plan)));

/**
 * Wraps actions that open a page or send a request so a quick repeat is dropped: while the first
 * run is pending and for a second after it started, per key. `link` does the same for a link that
 * opens a new window, by marking the repeated click as handled.
 */
export function useOnce() {
  const until = useRef(new Map<string, number>());
  const taken = (key: string) => {
    const u = until.current.get(key);
    if (u !== undefined && (u < 0 || monoNow() < u)) return true;
    until.current.set(key, -1);
    return false;
  };
  // An event handler: the actions report their own failures, so nothing waits on the run.
  const run = (key: string, action: () => unknown) => (): void => {
    const now = monoNow();
    if (taken(key)) return;
    void (async () => {
      try {
        await action();
      } finally {
        until.current.set(key, now + 1000);
      }
    })();
  };
  run.link = (e: MouseEvent) => {
    const key = (e.currentTarget as HTMLAnchorElement).href;
    if (taken(key)) e.preventDefault();
    else until.current.set(key, monoNow() + 1000);
  };
  return run;
}
