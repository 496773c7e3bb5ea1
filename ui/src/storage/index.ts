// Local storage may be missing, disabled or full; callers treat every failure as "no entry".

export const PREFS_KEY = 'accel.desktop.prefs';
/** Only read once, to move a token an earlier version kept here into the protected store. */
export const REFRESH_TOKEN_KEY = 'accel.desktop.refreshToken';
export const LAST_EMAIL_KEY = 'accel.desktop.lastEmail';

function store(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function storageGet(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function storageSet(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    // ignored: a failed write only loses the entry
  }
}

export function storageRemove(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    // ignored
  }
}
