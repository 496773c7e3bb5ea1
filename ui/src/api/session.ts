import { REFRESH_TOKEN_KEY, storageGet, storageRemove } from '../storage';
import { invokeBridge, type BridgeResult } from './bridge';
import { api, ApiRequestError, unwrapEnvelope } from './client';
import { ServiceCode } from './serviceCodes.mjs';
import { getAccessToken, setAccessToken } from './token';
import type { AuthResult } from './types';

type Listener = () => void;
/**
 * What the user is told about the session: the service ended it ("ended"), or the protected store
 * would not keep the refresh token of a remembered session ("notRemembered", once a run).
 */
export type SessionNotice = 'ended' | 'notRemembered';
type NoticeListener = (notice: SessionNotice) => void;

const expiryListeners = new Set<Listener>();
const noticeListeners = new Set<NoticeListener>();
let inflight: Promise<AuthResult | null> | null = null;
let takeOver: Promise<void> | null = null;
// A token taken over from local storage that the protected store refused; kept for this process only.
let takenOverFallback: string | null = null;
// The refresh token of this run's remembered session: renewals use it even when the store could not
// keep it, so a refused write costs the next start, not this run.
let current: string | null = null;
// Tokens the service has refused: never sent again, even when the store could not let go of one.
const spent = new Set<string>();
let toldNotRemembered = false;
// Bumped by every explicit session change, so that a renewal started before it is set aside.
let epoch = 0;
let signIns = 0;

function tell(notice: SessionNotice): void {
  if (notice === 'notRemembered') {
    if (toldNotRemembered) return;
    toldNotRemembered = true;
  }
  for (const listener of [...noticeListeners]) {
    try {
      listener(notice);
    } catch {
      // one failing subscriber must not keep the others from hearing about it
    }
  }
}

function secretGet(): Promise<BridgeResult<'secret_get'>> {
  return invokeBridge('secret_get', { key: REFRESH_TOKEN_KEY });
}

function secretSet(value: string): Promise<unknown> {
  return invokeBridge('secret_set', { key: REFRESH_TOKEN_KEY, value });
}

/** Removes the stored token; settles (never fails) once the store has answered. */
function secretDelete(): Promise<void> {
  return invokeBridge('secret_delete', { key: REFRESH_TOKEN_KEY }).then(
    () => undefined,
    () => undefined,
  );
}

/**
 * Tells the native side that a renewal is on its way (a close then waits for it: the service retires
 * the old token as it answers) or settled. Awaited before the request leaves, so the close knows.
 */
async function holdSession(held: boolean): Promise<void> {
  try {
    await invokeBridge('session_hold', { held });
  } catch {
    // without a bridge nothing is remembered, so nothing can be lost either
  }
}

/** Moves a token that an earlier version left in local storage into the protected store, once. */
function takeOverLocalToken(): Promise<void> | null {
  // Nothing left behind (the usual case): nothing to wait for, so the read that follows leaves in
  // the same task as its caller, which at start-up is the first render.
  if (!takeOver && storageGet(REFRESH_TOKEN_KEY) === null) return null;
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
  const moving = takeOverLocalToken();
  if (moving) await moving;
  try {
    const value = await secretGet();
    if (typeof value === 'string' && value !== '') return value;
  } catch {
    // an unreadable store counts as an empty one
  }
  return takenOverFallback;
}

/** Writes the token and settles once the store has answered; a refusal is told, not thrown. */
async function keepToken(value: string): Promise<void> {
  try {
    await secretSet(value);
  } catch {
    tell('notRemembered');
  }
}

function applySession(result: AuthResult, remember: boolean): Promise<void> {
  setAccessToken(result.accessToken);
  takenOverFallback = null;
  if (remember) {
    current = result.refreshToken;
    return keepToken(result.refreshToken);
  }
  current = null;
  // A sign-in that is not remembered must not leave an earlier session's token renewable.
  return secretDelete();
}

export function storeSession(result: AuthResult, remember = true): void {
  epoch += 1;
  signIns += 1;
  void applySession(result, remember);
}

function forget(): Promise<void> {
  epoch += 1;
  setAccessToken(null);
  current = null;
  takenOverFallback = null;
  return secretDelete();
}

export function clearSession(): void {
  void forget();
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
  const token = current ?? (await readRefreshToken());
  if (!token || spent.has(token)) return null;
  await holdSession(true);
  // The hold lasts until the outcome is in the store: the new token written, or the refused one gone.
  let settled: Promise<void> = Promise.resolve();
  try {
    const result = unwrapEnvelope<AuthResult>(await api.POST<AuthResult>('/auth/refresh', { refreshToken: token }));
    if (!isAuthResult(result)) return null;
    // A sign-out or sign-in happened meanwhile: this result belongs to a session that is gone.
    if (epoch !== startedAt) return null;
    settled = applySession(result, true);
    return result;
  } catch (err) {
    if (err instanceof ApiRequestError && err.status < 500 && err.code !== ServiceCode.tooManyRequests) {
      spent.add(token);
      if (epoch === startedAt) {
        settled = forget();
        tell('ended');
      }
    }
    return null;
  } finally {
    void settled.then(() => holdSession(false));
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
  return (
    err instanceof ApiRequestError && (err.code === ServiceCode.notSignedIn || err.code === ServiceCode.sessionExpired)
  );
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

/** Runs a call that needs a live session; when not signed in or the sign-in expired, renews once and repeats it. */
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
        // A refused renewal has told the user already and left no session to end.
        const live = getAccessToken() !== null;
        clearSession();
        if (live) tell('ended');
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

/** Subscribes to the notices the user is to see about the session; returns the unsubscribe. */
export function onSessionNotice(callback: NoticeListener): () => void {
  noticeListeners.add(callback);
  return () => {
    noticeListeners.delete(callback);
  };
}
