const UNITS = ['K', 'M', 'G', 'T'] as const;

// Halves up on the exact value; toFixed would round binary approximations the other way.
function roundTo(value: number, decimals: number): string {
  const factor = 10 ** decimals;
  return (Math.floor(value * factor + 0.5) / factor).toFixed(decimals);
}

export function formatBytes(bytes: number): string {
  const value = Number.isFinite(bytes) ? bytes : 0;
  if (value < 1024) return `${roundTo(value, 0)} B`;
  let scaled = value / 1024;
  let unit = 0;
  while (scaled >= 1024 && unit < UNITS.length - 1) {
    scaled /= 1024;
    unit += 1;
  }
  // The "no decimals" test is made before rounding: 99.95 K prints as 100.0 K.
  return `${roundTo(scaled, scaled >= 100 ? 0 : 1)} ${UNITS[unit]}`;
}

export function formatRate(bytesPerSecond: number): string {
  return `${formatBytes(bytesPerSecond)}/s`;
}

const pad2 = (n: number): string => String(n).padStart(2, '0');

export function formatDuration(ms: number): string {
  const total = Number.isFinite(ms) ? Math.max(0, Math.floor(ms / 1000)) : 0;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  return `${pad2(hours)}:${pad2(minutes)}:${pad2(seconds)}`;
}

/** Local time as "YYYY-MM-DD HH:MM:SS"; a value that is not an instant gives an empty text. */
export function formatDateTime(instant: string | number | Date): string {
  const date = instant instanceof Date ? new Date(instant.getTime()) : new Date(instant);
  if (Number.isNaN(date.getTime())) return '';
  return (
    `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())} ` +
    `${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`
  );
}

/** Amount in minor units; a currency or locale the platform rejects falls back to "<amount> <CODE>". */
export function formatMoney(minor: number, currency: string, locale: string): string {
  // An unknown locale falls back to the platform's own before giving up on the currency.
  for (const tag of [locale, undefined]) {
    try {
      const formatter = new Intl.NumberFormat(tag, { style: 'currency', currency });
      const digits = formatter.resolvedOptions().maximumFractionDigits ?? 2;
      return formatter.format(minor / 10 ** digits);
    } catch {
      // next candidate
    }
  }
  const code = String(currency ?? '').toUpperCase();
  const amount = Number.isFinite(minor) ? (minor / 100).toFixed(2) : String(minor);
  return code ? `${amount} ${code}` : amount;
}

/** Whether a count takes the singular form in a language (1 in English; never in Chinese). */
export function pluralOne(locale: string, n: number): boolean {
  try {
    return new Intl.PluralRules(locale).select(n) === 'one';
  } catch {
    return n === 1;
  }
}
