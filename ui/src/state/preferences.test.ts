import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultPreferences, loadPreferences } from './preferences';

const KEY = 'accel.desktop.prefs';

// Every default value (and the order of the fields) is pinned by the round-trip case below.
const DEFAULTS = defaultPreferences();

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('loadPreferences', () => {
  it.each([
    ['nothing stored', null, DEFAULTS],
    ['empty entry', '', DEFAULTS],
    ['only theme', '{"theme":"dark"}', { ...DEFAULTS, theme: 'dark' }],
    ['truncated record', '{"theme":"dark","mode":', DEFAULTS],
    ['JSON null', 'null', DEFAULTS],
    ['JSON number', '42', DEFAULTS],
    ['JSON array', '["dark"]', DEFAULTS],
    ['locale outside the catalogs', '{"locale":"fr"}', { ...DEFAULTS, locale: 'fr' }],
  ])('%s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(loadPreferences()).toStrictEqual(expected);
  });

  // happy-dom's navigator.language is en-US, hence the locale "en".
  it('carries stored values unchecked and keeps unknown members after the known ones', () => {
    localStorage.setItem(KEY, '{"extra":{"a":1},"socksPort":"abc"}');
    const prefs = loadPreferences();
    expect(prefs.socksPort).toBe('abc');
    expect(JSON.stringify(prefs)).toBe(
      '{"locale":"en","theme":"system","mode":"smart","nodeId":null,"lan":true,"excludeCn":true,"socks":false,' +
        '"socksPort":"abc","autostart":false,"autoconnect":false,"trayOnClose":true,"extra":{"a":1}}',
    );
  });

  it('falls back to defaults when storage throws', () => {
    vi.stubGlobal('localStorage', {
      getItem() {
        throw new Error('denied');
      },
    });
    expect(loadPreferences()).toStrictEqual(DEFAULTS);
  });

  it.each([
    ['zh-TW', 'zh-TW'],
    ['fr-FR', 'zh-CN'],
    ['en-US', 'en'],
  ])('seeds locale once from the web view language %s', async (language, expected) => {
    vi.resetModules();
    const spy = vi.spyOn(navigator, 'language', 'get').mockReturnValue(language);
    const fresh = await import('./preferences');
    spy.mockReturnValue('zh-CN');
    // worked out at script start: a later load does not look again
    expect(fresh.loadPreferences().locale).toBe(expected);
    expect(localStorage.getItem(KEY)).toBeNull();
  });
});
