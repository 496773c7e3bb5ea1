// The arithmetic behind the plan list and the proxy port field, apart from their screens.
import type { Plan } from '../api';

const DAY_MS = 86_400_000;

/** Lowest monthly price wins; the earlier plan wins a tie. */
export function bestPlan(plans: readonly Plan[]): Plan | undefined {
  let best: Plan | undefined;
  for (const p of plans) if (!best || p.monthlyPrice < best.monthlyPrice) best = p;
  return best;
}

/** Percent saved against the dearest monthly price, halves rounded up, in exact integer steps. */
export function savingPercent(monthly: number, highest: number): number {
  if (!(highest > 0)) return 0;
  return Math.floor(((highest - monthly) * 200 + highest) / (2 * highest));
}

/** An unreadable membership expiry counts as none, so the plan's days start now. */
export function newExpiry(isVip: boolean, vipExpiresAt: string | null | undefined, days: number, now: number): number {
  const at = isVip && vipExpiresAt ? Date.parse(vipExpiresAt) : NaN;
  return Math.max(Number.isNaN(at) ? now : at, now) + days * DAY_MS;
}

/**
 * The port a text names, or null. Any usual notation of a whole number counts (08080, 8080.00,
 * 1e4, 0x1F90); a decimal fraction with a non-zero digit is refused even where the float
 * rounds it away. Digits of any width count.
 */
export function parsePort(text: string): number | null {
  // Full-width digits from an input method count as the digits they are.
  const s = text.normalize('NFKC').trim();
  if (s === '' || /^[+-]?\d*\.\d*[1-9]\d*$/.test(s)) return null;
  const n = Number(s);
  return Number.isInteger(n) && n >= 1024 && n <= 65535 ? n : null;
}
