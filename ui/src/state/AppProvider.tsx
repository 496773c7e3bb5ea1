import { createContext, type ComponentChildren } from 'preact';
import { useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { brandColor, brandName } from '../brand';
import { t as lookup, type ClientKey } from '../locale';
import {
  api,
  clearSession,
  dropEarlySignInConfig,
  onSessionExpired,
  onSessionNotice,
  refreshSession,
  setRequestLocale,
  unwrapEnvelope,
  withSessionRetry,
  type Me,
  type SessionNotice,
} from '../api';
import { createConnectionCore, type ConnectionCore, type ConnectionSnapshot } from '../core';
import { loadPreferences, savePreferences, type Preferences } from './preferences';

export type Translate = (key: ClientKey, params?: Record<string, unknown>) => string;

export interface AppState {
  me: Me | null;
  ready: boolean;
  setMe: (me: Me | null) => void;
  reloadMe: () => Promise<void>;
  logout: () => void;
  prefs: Preferences;
  setPref: <K extends keyof Preferences>(field: K, value: Preferences[K]) => void;
  t: Translate;
  core: ConnectionCore;
  toast: (text: string) => void;
  toastText: string;
}

export const AppContext = createContext<AppState | null>(null);

export const TOAST_MS = 2400;
/** How long start-up waits for a renewal before it shows the sign-in screen; the stored token stays. */
const RESTORE_LIMIT_MS = 10_000;
/** Coming back to the window reloads the user record at most this often. */
const RECHECK_MS = 10_000;

const noticeText: Record<SessionNotice, ClientKey> = {
  ended: 'session.ended',
  notRemembered: 'session.notRemembered',
};

const isUser = (v: unknown): v is Me => !!v && typeof v === 'object' && typeof (v as Me).email === 'string';

async function fetchMe(): Promise<Me> {
  const next = await withSessionRetry(async () => unwrapEnvelope(await api.GET<Me>('/me')));
  // An answer without a record says nothing about the session; it must not sign anyone out.
  if (!isUser(next)) throw Error();
  return next;
}

export function AppProvider({ children }: { children?: ComponentChildren }) {
  // One engine for the whole run (the provider is mounted once, as the script starts): sign-out
  // stops it, nothing replaces it.
  const [core] = useState(createConnectionCore);
  useEngineSeen(core);
  const [me, setMeState] = useState<Me | null>(null);
  const [ready, setReady] = useState(false);
  const [prefs, setPrefs] = useState(loadPreferences);
  const [toastText, setToastText] = useState('');
  const prefsRef = useRef(prefs);
  // Bumped whenever the session ends, so a user record fetched for the old session is dropped.
  const sessionGen = useRef(0);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const loadedAt = useRef(0);

  const setMe = useCallback((next: Me | null) => {
    if (!next) sessionGen.current++;
    loadedAt.current = performance.now();
    setMeState(next);
  }, []);

  const setPref = useCallback(<K extends keyof Preferences>(field: K, value: Preferences[K]) => {
    const next = { ...prefsRef.current, [field]: value };
    prefsRef.current = next;
    savePreferences(next);
    setPrefs(next);
  }, []);

  const { locale, theme } = prefs;

  // Layout effects: they run in this order right after the first render, so the document is set up
  // and the session restore under way before the first frame rather than after it.
  useLayoutEffect(() => {
    setRequestLocale(locale);
    const root = document.documentElement;
    root.lang = locale;
    document.title = brandName;
  }, [locale]);

  useLayoutEffect(() => {
    const root = document.documentElement;
    if (theme === 'system') root.removeAttribute('data-theme');
    else root.setAttribute('data-theme', theme);
  }, [theme]);

  useLayoutEffect(() => {
    document.documentElement.style.setProperty('--brand-primary', brandColor);
  }, []);

  useLayoutEffect(() => {
    let live = true;
    const off = onSessionExpired(() => {
      if (!live) return;
      // The next account must not inherit a connection made for this one.
      void core.stop();
      setMe(null);
    });
    const restore = async () => {
      // Reads the stored token itself (and asks nothing without one).
      const result = await refreshSession();
      if (!result) return null;
      return isUser(result.user) ? result.user : fetchMe().catch(() => null);
    };
    let limit: ReturnType<typeof setTimeout> | undefined;
    const gaveUp = new Promise<null>((resolve) => {
      limit = setTimeout(() => resolve(null), RESTORE_LIMIT_MS);
    });
    // An unanswered renewal must not hold the loading view for ever; its late outcome is set aside.
    void Promise.race([restore().catch(() => null), gaveUp]).then((user) => {
      clearTimeout(limit);
      if (!live) return;
      if (user) {
        dropEarlySignInConfig();
        setMe(user);
      }
      setReady(true);
    });
    return () => {
      live = false;
      clearTimeout(limit);
      off();
    };
  }, [setMe, core]);

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  const reloadMe = useCallback(async () => {
    const gen = sessionGen.current;
    loadedAt.current = performance.now();
    const next = await fetchMe();
    if (gen === sessionGen.current) setMeState(next);
  }, []);

  // Access bought or renewed in the browser shows as soon as the user comes back to the window.
  const signedIn = !!me;
  useEffect(() => {
    if (!signedIn) return;
    const recheck = () => {
      // Measured on the monotonic clock: a clock set back must not hold the check back for hours.
      if (document.visibilityState === 'hidden' || performance.now() - loadedAt.current < RECHECK_MS) return;
      reloadMe().catch(() => undefined);
    };
    addEventListener('focus', recheck);
    document.addEventListener('visibilitychange', recheck);
    return () => {
      removeEventListener('focus', recheck);
      document.removeEventListener('visibilitychange', recheck);
    };
  }, [signedIn, reloadMe]);

  const logout = useCallback(() => {
    void core.stop();
    clearSession();
    setMe(null);
  }, [core, setMe]);

  const toast = useCallback((text: string) => {
    setToastText(text);
    const id = setTimeout(() => {
      timers.current.delete(id);
      setToastText((cur) => (cur === text ? '' : cur));
    }, TOAST_MS);
    timers.current.add(id);
  }, []);

  const t = useMemo<Translate>(() => (key, params) => lookup(locale, `client.${key}`, params), [locale]);

  // What the session part has to tell the user goes to the toast, in the language in force when it
  // shows. Notices from the start-up restore wait until the first screen is up, so the toast region
  // is there to announce them.
  const tRef = useRef(t);
  tRef.current = t;
  const held = useRef<SessionNotice[] | null>([]);
  useLayoutEffect(
    () =>
      onSessionNotice((notice) => {
        if (held.current) return void held.current.push(notice);
        // After the screen that met the end of the session has shown its own error, which this
        // replaces: the user is on the sign-in screen by then.
        const id = setTimeout(() => {
          timers.current.delete(id);
          toast(tRef.current(noticeText[notice]));
        }, 0);
        timers.current.add(id);
      }),
    [toast],
  );
  useEffect(() => {
    if (!ready || !held.current) return;
    const waiting = held.current;
    held.current = null;
    for (const notice of waiting) toast(tRef.current(noticeText[notice]));
  }, [ready, toast]);

  const value = useMemo<AppState>(
    () => ({ me, ready, setMe, reloadMe, logout, prefs, setPref, t, core, toast, toastText }),
    [me, ready, setMe, reloadMe, logout, prefs, setPref, t, core, toast, toastText],
  );

  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}

// The engine draws its figures only while someone can see them.
function useEngineSeen(core: ConnectionCore): void {
  useEffect(() => {
    const sync = () => core.setHidden(document.hidden);
    sync();
    document.addEventListener('visibilitychange', sync);
    return () => document.removeEventListener('visibilitychange', sync);
  }, [core]);
}

export function useApp(): AppState {
  const state = useContext(AppContext);
  if (!state) throw new Error('AppProvider missing');
  return state;
}

/**
 * The engine's state. With `fields`, a change that leaves all of them as they were does not draw
 * the caller again: the figures that change every second redraw only the parts that show them.
 */
export function useConnection(fields?: readonly (keyof ConnectionSnapshot)[]): ConnectionSnapshot {
  const { core } = useApp();
  const [snap, setSnap] = useState(() => core.snapshot());
  const watched = useRef(fields);
  watched.current = fields;
  useEffect(() => {
    // Nobody sees a hidden page: its figures are brought up to date when it is shown again.
    const update = () => {
      if (document.hidden) return;
      const next = core.snapshot();
      setSnap((prev) => (watched.current?.every((k) => prev[k] === next[k]) ? prev : next));
    };
    update();
    document.addEventListener('visibilitychange', update);
    const off = core.subscribe(update);
    return () => {
      off();
      document.removeEventListener('visibilitychange', update);
    };
  }, [core]);
  return snap;
}
