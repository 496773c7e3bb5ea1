import { PREFS_KEY, storageGet, storageSet } from '../storage';
import { normalizeLocale } from '../locale';
import type { RouteMode } from '../core';

export type { RouteMode };

export type Theme = 'system' | 'light' | 'dark';

export interface Preferences {
  locale: string;
  theme: Theme;
  mode: RouteMode;
  nodeId: string | null;
  lan: boolean;
  excludeCn: boolean;
  socks: boolean;
  socksPort: number;
  autostart: boolean;
  autoconnect: boolean;
  trayOnClose: boolean;
}

// Worked out once per run, so a later load never picks up a changed web-view language.
const startLocale: string = normalizeLocale(typeof navigator === 'undefined' ? undefined : navigator.language);

export function defaultPreferences(): Preferences {
  return {
    locale: startLocale,
    theme: 'system',
    mode: 'smart',
    nodeId: null,
    lan: true,
    excludeCn: true,
    socks: false,
    socksPort: 10808,
    autostart: false,
    autoconnect: false,
    trayOnClose: true,
  };
}

// Stored members replace defaults as they are (no checks) and unknown members ride along,
// so that a newer build's fields survive a round trip through this one.
export function loadPreferences(): Preferences {
  const base = defaultPreferences();
  try {
    const parsed: unknown = JSON.parse(storageGet(PREFS_KEY) || '{}');
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed))
      return { ...base, ...(parsed as Partial<Preferences>) };
  } catch {
    // unreadable text: defaults
  }
  return base;
}

export function savePreferences(prefs: Preferences): void {
  try {
    storageSet(PREFS_KEY, JSON.stringify(prefs));
  } catch {
    // a lost write only costs the change at the next start
  }
}
