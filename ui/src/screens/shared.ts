import { api, unwrapEnvelope } from '../api';
import { webBaseUrl } from '../brand';
import type { Me } from '../api';

// One place where the screens meet the transport, so each call reads as a plain promise of data.
export async function getData<T>(path: string): Promise<T> {
  return unwrapEnvelope(await api.GET(path)) as T;
}

export async function postData<T>(path: string, body?: object): Promise<T> {
  return unwrapEnvelope(await (body === undefined ? api.POST(path) : api.POST(path, body))) as T;
}

/** The part of the address before its first "@", or all of it. */
export function userName(email: string | null | undefined): string {
  if (!email) return '';
  const at = email.indexOf('@');
  return at < 0 ? email : email.slice(0, at);
}

/** The expiry the user cares about: PLUS time for members, free time otherwise. */
export function expiryOf(me: Me | null | undefined): string | null {
  if (!me) return null;
  return (me.isVip ? me.vipExpiresAt : me.freeExpiresAt) ?? null;
}

/** Member-centre page address, built from the locale at the moment of use. */
export function memberUrl(locale: string, page: string): string {
  return `${webBaseUrl}/${locale}/app/${page}`;
}
