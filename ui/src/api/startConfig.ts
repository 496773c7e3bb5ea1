import { api, getRequestLocale, unwrapEnvelope } from './client';
import type { AuthConfig } from './types';

// The sign-in configuration, asked for as the script starts, side by side with the reading of a
// remembered session: the sign-in screen, when it is the first screen, takes this answer rather
// than asking only once it is up. One answer, for one showing, in the language it was asked in.
let early: { locale: string; answer: Promise<AuthConfig> } | null = null;

export function askSignInConfigEarly(): void {
  const answer = api.GET<AuthConfig>('/auth/config').then((o) => unwrapEnvelope(o));
  // Nobody may take it (a restored session); its failure is then nobody's to report.
  answer.catch(() => undefined);
  early = { locale: getRequestLocale(), answer };
}

/** The early answer when it was asked in `locale` and not taken yet; otherwise null. */
export function takeEarlySignInConfig(locale: string): Promise<AuthConfig> | null {
  const e = early;
  early = null;
  return e && e.locale === locale ? e.answer : null;
}

/** Once the first screen is settled, a later showing of the sign-in screen asks afresh. */
export function dropEarlySignInConfig(): void {
  early = null;
}
