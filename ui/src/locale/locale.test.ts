import { describe, expect, it } from 'vitest';
import {
  localeOptions,
  locales,
  messages,
  normalizeLocale,
  t,
  type CatalogKey,
  type ClientKey,
  type MessageCatalog,
} from './index';

function keyPaths(catalog: MessageCatalog, prefix = ''): string[] {
  return Object.entries(catalog).flatMap(([key, value]) =>
    typeof value === 'string' ? [prefix + key] : keyPaths(value, `${prefix}${key}.`),
  );
}

describe('catalogs', () => {
  it('hold the same keys in all three locales', () => {
    const reference = keyPaths(messages['zh-CN']).sort();
    expect(reference.length).toBeGreaterThan(100);
    for (const locale of locales) expect(keyPaths(messages[locale]).sort()).toEqual(reference);
  });

  it.each<[string, CatalogKey, string]>([
    ['zh-CN', 'client.common.loading', '加载中…'],
    ['en', 'client.common.loading', 'Loading…'],
    ['zh-CN', 'client.common.networkError', '网络异常，请稍后再试'],
    ['zh-TW', 'client.route.port', '連接埠（1024–65535）'],
    ['en', 'client.route.portInvalid', 'Port must be between 1024 and 65535'],
    ['zh-TW', 'client.settings.logout', '登出'],
    ['en', 'client.settings.level', '{level} · {expires}'],
    ['zh-CN', 'client.nodes.load', '负载 {n}%'],
  ])('%s %s is exactly %j', (locale, key, text) => {
    expect(t(locale, key)).toBe(text);
  });

  it('keeps the ellipsis and full-width punctuation as single characters', () => {
    expect(t('zh-CN', 'client.common.loading').endsWith('\u2026')).toBe(true);
    expect(t('zh-CN', 'client.common.networkError')).toContain('\uFF0C');
    expect(t('en', 'client.route.port')).toContain('\u2013');
  });

  it('offers the language names in a fixed order', () => {
    expect(localeOptions).toEqual([
      { id: 'zh-CN', name: '简体中文' },
      { id: 'zh-TW', name: '繁體中文' },
      { id: 'en', name: 'English' },
    ]);
  });
});

describe('normalizeLocale', () => {
  it.each<[unknown, string | undefined, string]>([
    ['zh-Hant-HK', undefined, 'zh-TW'],
    ['zh-HK', undefined, 'zh-TW'],
    ['zh-MO', undefined, 'zh-TW'],
    ['zh-SG', undefined, 'zh-CN'],
    ['zh-Hans', undefined, 'zh-CN'],
    ['zh', undefined, 'zh-CN'],
    ['EN-gb', undefined, 'en'],
    ['fr-FR, en;q=0.5', undefined, 'en'],
    ['en-US,zh-CN', undefined, 'en'],
    [' , ;q=1, zh-tw ', undefined, 'zh-TW'],
    ['fr', undefined, 'zh-CN'],
    ['english', undefined, 'zh-CN'],
    ['en_US', undefined, 'zh-CN'],
    ['zh_TW', undefined, 'zh-CN'],
    ['', undefined, 'zh-CN'],
    [undefined, undefined, 'zh-CN'],
    [42, 'en', 'en'],
    ['fr', 'en', 'en'],
    ['fr', '', 'zh-CN'],
  ])('%j (fallback %j) gives %s', (input, fallback, expected) => {
    expect(normalizeLocale(input, fallback)).toBe(expected);
  });
});

describe('t', () => {
  it('falls back to zh-CN for a missing entry and for an unknown locale', () => {
    const en = messages.en as { client: Record<string, Record<string, string>> };
    const saved = en.client.home!.demo!;
    delete en.client.home!.demo;
    try {
      expect(t('en', 'client.home.demo')).toBe(t('zh-CN', 'client.home.demo'));
    } finally {
      en.client.home!.demo = saved;
    }
    expect(t('fr', 'client.tabs.buy')).toBe('会员');
  });

  it.each([
    'client.home',
    'client.home.nosuchkey',
    'client.home.checkin.deeper',
    'client.constructor',
    '__proto__',
    '',
  ])('returns the key %j itself when no text is found', (key) => {
    // The type check keeps such keys out of the screens; at run time they still come back as they are.
    expect(t('en', key as CatalogKey)).toBe(key);
  });

  it('refuses a misspelt key at the type check, here and through the app state', () => {
    // @ts-expect-error not a key of the catalog
    expect(t('en', 'client.home.chekin')).toBe('client.home.chekin');
    // @ts-expect-error the app state's keys carry no namespace
    const namespaced: ClientKey = 'client.home.checkin';
    expect(namespaced).toBeTruthy();
  });

  it.each<[Record<string, unknown> | undefined, string]>([
    [{ n: 30 }, '签到成功，+30 分钟'],
    [{ n: 2.5 }, '签到成功，+2.5 分钟'],
    [{}, '签到成功，+{n} 分钟'],
    [undefined, '签到成功，+{n} 分钟'],
    [{ n: null }, '签到成功，+null 分钟'],
    [{ n: undefined }, '签到成功，+{n} 分钟'],
    [{ n: '{n}' }, '签到成功，+{n} 分钟'],
  ])('fills placeholders with %j', (params, expected) => {
    expect(t('zh-CN', 'client.home.checkinOk', params)).toBe(expected);
  });

  it('fills only named placeholders, in one pass', () => {
    expect(t('en', 'client.home.routeSummary', { lan: '{cn}', cn: 'off' })).toBe('LAN {cn} · China direct off');
    expect(t('en', 'client.home.expires')).toBe('Valid until {time}');
  });
});
