import { describe, expect, it } from 'vitest';
import { formatBytes, formatDateTime, formatDuration, formatMoney, formatRate } from './index';

describe('formatBytes / formatRate', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1023.5, '1024 B'],
    [1024, '1.0 K'],
    [1536, '1.5 K'],
    [102348, '99.9 K'],
    [102349, '100.0 K'],
    [102400, '100 K'],
    [1048575, '1024 K'],
    [1048576, '1.0 M'],
    [1073741824, '1.0 G'],
    [1099511627776, '1.0 T'],
    [1125899906842624, '1024 T'],
  ])('formatBytes(%d) = %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([
    [80000, '78.1 K/s'],
    [300000, '293 K/s'],
    [2400000, '2.3 M/s'],
  ])('formatRate(%d) = %s', (rate, text) => {
    expect(formatRate(rate)).toBe(text);
  });
});

describe('formatDuration', () => {
  it.each([
    [999, '00:00:00'],
    [1000, '00:00:01'],
    [3599999, '00:59:59'],
    [90061000, '25:01:01'],
    [360000000, '100:00:00'],
    [-5000, '00:00:00'],
    [Number.NaN, '00:00:00'],
  ])('formatDuration(%d) = %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe('formatDateTime', () => {
  // Node re-reads the zone when TZ is assigned, so each case fixes it for itself.
  function inZone<T>(tz: string, run: () => T): T {
    const saved = process.env.TZ;
    process.env.TZ = tz;
    try {
      return run();
    } finally {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    }
  }

  it.each<[string, string | number, string]>([
    ['Asia/Shanghai', '2026-01-05T03:04:05Z', '2026-01-05 11:04:05'],
    ['Asia/Shanghai', Date.UTC(2026, 0, 5, 3, 4, 5), '2026-01-05 11:04:05'],
    ['Asia/Shanghai', '2026-12-31T20:00:00Z', '2027-01-01 04:00:00'],
    ['UTC', '2026-01-05T03:04:05Z', '2026-01-05 03:04:05'],
    ['America/New_York', '2026-07-01T00:00:00Z', '2026-06-30 20:00:00'],
    ['UTC', 'not a date', ''],
  ])('in %s, %j prints %j', (tz, instant, text) => {
    expect(inZone(tz, () => formatDateTime(instant))).toBe(text);
  });
});

describe('formatMoney', () => {
  it.each([
    [1990, 'USD', 'en', '$19.90'],
    [1990, 'CNY', 'zh-CN', '¥19.90'],
    [1990, 'JPY', 'en', '¥1,990'],
    [123456, 'USD', 'en', '$1,234.56'],
  ])('%d %s in %s gives %s', (minor, currency, locale, text) => {
    expect(formatMoney(minor, currency, locale)).toBe(text);
  });

  it('falls back instead of throwing for a currency or locale the formatter rejects', () => {
    expect(formatMoney(1990, 'not-a-code', 'en')).toBe('19.90 NOT-A-CODE');
    expect(formatMoney(1990, '', 'en')).toBe('19.90');
    expect(formatMoney(1990, 'USD', 'x-invalid-locale-!!')).toContain('19.90');
  });
});
