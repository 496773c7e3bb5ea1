import type { MessageCatalog } from './types';
import zhCN from './zh-CN';
import zhTW from './zh-TW';
import en from './en';

export type { MessageCatalog } from './types';
import type { CatalogKey } from './zh-CN';
export type { CatalogKey, ClientKey } from './zh-CN';

export type Locale = 'zh-CN' | 'zh-TW' | 'en';

export const locales: readonly Locale[] = ['zh-CN', 'zh-TW', 'en'];

export const defaultLocale: Locale = 'zh-CN';

export const messages: Readonly<Record<Locale, MessageCatalog>> = {
  'zh-CN': zhCN,
  'zh-TW': zhTW,
  en,
};

/** Language names are shown the same in every display language. */
export const localeOptions: ReadonlyArray<{ id: Locale; name: string }> = [
  { id: 'zh-CN', name: '简体中文' },
  { id: 'zh-TW', name: '繁體中文' },
  { id: 'en', name: 'English' },
];

function matchPiece(piece: string): Locale | null {
  if (piece === 'zh-cn' || piece === 'zh-sg' || piece.startsWith('zh-hans')) return 'zh-CN';
  if (piece === 'zh-tw' || piece === 'zh-hk' || piece === 'zh-mo' || piece.startsWith('zh-hant')) {
    return 'zh-TW';
  }
  if (piece === 'zh') return 'zh-CN';
  if (piece === 'en' || piece.startsWith('en-')) return 'en';
  return null;
}

/**
 * Maps a browser-style language list to one of the three locales. Quality weights are
 * deliberately not read: the first listed piece that matches decides.
 */
export function normalizeLocale(input: unknown, fallback?: string): string {
  const lastResort = fallback ? fallback : defaultLocale;
  if (typeof input !== 'string' || input === '') return lastResort;
  for (const raw of input.split(',')) {
    const piece = raw.split(';')[0]!.trim().toLowerCase();
    if (!piece) continue;
    const hit = matchPiece(piece);
    if (hit) return hit;
  }
  return lastResort;
}

function walk(catalog: MessageCatalog | undefined, segments: string[]): string | undefined {
  let node: string | MessageCatalog | undefined = catalog;
  for (const segment of segments) {
    if (node === undefined || typeof node === 'string') return undefined;
    // Own properties only, so that "constructor" or "__proto__" never reach the prototype.
    node = Object.prototype.hasOwnProperty.call(node, segment) ? node[segment] : undefined;
  }
  return typeof node === 'string' ? node : undefined;
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

function fill(text: string, params: Record<string, unknown>): string {
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    if (!Object.prototype.hasOwnProperty.call(params, name)) return whole;
    const value = params[name];
    return value === undefined ? whole : String(value);
  });
}

/**
 * Looks a text up, falling back to the zh-CN catalog and then to the key itself. Never throws.
 * Only keys of the reference catalog are accepted, so a misspelt key fails the type check.
 */
export function t(locale: string, key: CatalogKey, params?: Record<string, unknown>): string {
  const segments = String(key).split('.');
  const own = Object.prototype.hasOwnProperty.call(messages, locale) ? messages[locale as Locale] : undefined;
  const text = walk(own, segments) ?? walk(messages[defaultLocale], segments);
  if (text === undefined) return key;
  if (!params) return text;
  try {
    return fill(text, params);
  } catch {
    // A value whose conversion to text throws leaves the text unfilled rather than failing.
    return text;
  }
}
