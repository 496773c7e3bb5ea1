import { REFRESH_TOKEN_KEY, storageGet, storageRemove } from '../storage';
import { invokeBridge } from './bridge';
import { api, ApiRequestError, unwrapEnvelope } from './client';
import { setAccessToken } from './token';
import type { AuthResult } from './types';

type Listener = () => void;

const expiryListeners = new Set<Listener>();
let inflight: Promise<AuthResult | null> | null = null;
let takeOver: Promise<void> | null = null;
// A token taken over from local storage that the protected store refused; kept for this process only.
let takenOverFallback: string | null = null;
// Bumped by every explicit session change, so that a renewal started before it is set aside.
let epoch = 0;
let signIns = 0;

function secretGet(): Promise<unknown> {
  return invokeBridge('secret_get', { key: REFRESH_TOKEN_KEY });
}

function secretSet(value: string): Promise<unknown> {
  return invokeBridge('secret_set', { key: REFRESH_TOKEN_KEY, value });
}

/** Tells the native side that a renewal is under way (it keeps the process through a close) or settled. */
async function holdSession(held: boolean): Promise<void> {
  try {
    await invokeBridge('session_hold', { held });
  } catch {
    // without a bridge nothing is remembered, so nothing can be lost either
  }
}

function secretDelete(): void {
  invokeBridge('secret_delete', { key: REFRESH_TOKEN_KEY }).catch(() => undefined);
}

/** Moves a token that an earlier version left in local storage into the protected store, once. */
function takeOverLocalToken(): Promise<void> {
  takeOver ??= (async () => {
    const legacy = storageGet(REFRESH_TOKEN_KEY);
    if (legacy === null) return;
    // The clear-text copy goes whatever happens next.
    storageRemove(REFRESH_TOKEN_KEY);
    if (legacy === '') return;
    try {
      const existing = await secretGet();
      if (typeof existing === 'string' && existing !== '') return;
      await secretSet(legacy);
    } catch {
      takenOverFallback = legacy;
    }
  })();
  return takeOver;
}

export async function readRefreshToken(): Promise<string | null> {
  await takeOverLocalToken();
  try {
    const value = await secretGet();
    if (typeof value === 'string' && value !== '') return value;
  } catch {
    // an unreadable store counts as an empty one
  }
  return takenOverFallback;
}

function applySession(result: AuthResult, remember: boolean): void {
  setAccessToken(result.accessToken);
  takenOverFallback = null;
  if (remember) {
    secretSet(result.refreshToken).catch(() => undefined);
  } else {
    // A sign-in that is not remembered must not leave an earlier session's token renewable.
    secretDelete();
  }
}

export function storeSession(result: AuthResult, remember = true): void {
  epoch += 1;
  signIns += 1;
  applySession(result, remember);
}

export function clearSession(): void {
  epoch += 1;
  setAccessToken(null);
  takenOverFallback = null;
  secretDelete();
}

function isAuthResult(value: unknown): value is AuthResult {
  const v = value as Partial<AuthResult> | null;
  return (
    !!v &&
    typeof v.accessToken === 'string' &&
    v.accessToken !== '' &&
    typeof v.refreshToken === 'string' &&
    v.refreshToken !== ''
  );
}

async function renew(): Promise<AuthResult | null> {
  const startedAt = epoch;
  const token = await readRefreshToken();
  if (!token) return null;
  await holdSession(true);
  try {
    const result = unwrapEnvelope<AuthResult>(await api.POST<AuthResult>('/auth/refresh', { refreshToken: token }));
    // A sign-out or sign-in happened meanwhile: this result belongs to a session that is gone.
    if (epoch !== startedAt || !isAuthResult(result)) return null;
    applySession(result, true);
    return result;
  } catch (err) {
    if (
      epoch === startedAt &&
      err instanceof ApiRequestError &&
      err.status < 500 &&
      err.code !== 1011
    ) {
      clearSession();
    }
    return null;
  } finally {
    void holdSession(false);
  }
}

/** Renews the session with the stored refresh token; concurrent callers share one renewal. Never fails. */
export function refreshSession(): Promise<AuthResult | null> {
  if (!inflight) {
    const run = renew().catch(() => null);
    inflight = run;
    void run.then(() => {
      if (inflight === run) inflight = null;
    });
  }
  return inflight;
}

function isExpiry(err: unknown): err is ApiRequestError {
  return err instanceof ApiRequestError && (err.code === 1001 || err.code === 1005);
}

function notifyExpired(): void {
  for (const listener of [...expiryListeners]) {
    try {
      listener();
    } catch {
      // one failing subscriber must not keep the others from hearing about it
    }
  }
}

/** Runs a call that needs a live session; on 1001/1005 renews once and repeats it. */
export async function withSessionRetry<T>(call: () => Promise<T>): Promise<T> {
  const signInsAtStart = signIns;
  try {
    return await call();
  } catch (err) {
    if (!isExpiry(err)) throw err;
    const renewed = await refreshSession();
    if (!renewed) {
      // A new sign-in meanwhile owns the session now; the stale failure must not end it.
      if (signIns === signInsAtStart) {
        clearSession();
        notifyExpired();
      }
      throw err;
    }
    return await call();
  }
}

export function onSessionExpired(callback: Listener): () => void {
  expiryListeners.add(callback);
  return () => {
    expiryListeners.delete(callback);
  };
}
