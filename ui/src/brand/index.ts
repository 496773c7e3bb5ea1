import profile, { id, name, primaryColor } from './brands/default.json';

export interface BrandDownload {
  readonly enabled: boolean;
  readonly url: string;
  readonly version?: string;
}

export interface BrandProfile {
  readonly $schema: string;
  readonly id: string;
  readonly name: string;
  readonly primaryColor: string;
  readonly logo: string;
  readonly domains: { readonly web: readonly string[]; readonly api: readonly string[] };
  readonly supportEmail: string;
  readonly abuseEmail: string;
  readonly links: { readonly terms: string; readonly privacy: string; readonly aup: string };
  readonly downloads: {
    readonly windows: BrandDownload;
    readonly android: BrandDownload;
    readonly macos: BrandDownload;
    readonly ios: BrandDownload;
  };
  readonly defaultLocale: string;
  readonly locales: readonly string[];
}

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object') {
    for (const inner of Object.values(value)) deepFreeze(inner);
    Object.freeze(value);
  }
  return value;
}

// Marked pure: a build in which nothing reads the whole profile leaves it out.
export const brandProfile: BrandProfile = /* @__PURE__ */ deepFreeze(profile as BrandProfile);

// The interface reads only these, each on its own import, so the rest of the profile stays out of the build.
export const brandId: string = id;
export const brandName: string = name;
export const brandColor: string = primaryColor;

/** Removes exactly one trailing "/": a setting ending in two keeps one. */
export function stripOneSlash(value: string): string {
  return value.endsWith('/') ? value.slice(0, -1) : value;
}

function setting(value: unknown, fallback: string): string {
  return stripOneSlash(typeof value === 'string' && value !== '' ? value : fallback);
}

export const apiBaseUrl: string = setting(import.meta.env.QUORVEL_API_BASE_URL, 'http://127.0.0.1:3001/api/v1');

export const webBaseUrl: string = setting(import.meta.env.QUORVEL_WEB_BASE_URL, 'http://127.0.0.1:3000');

declare const __QUORVEL_APP_VERSION__: string;

// The program's one version, given by the build.
export const appVersion: string = __QUORVEL_APP_VERSION__;
