// Plans are priced per currency; the list a caller sees follows its language so that
// every plan in one answer shares one currency and their monthly prices compare.

/** @typedef {{ id: string, months: number, days: number, price: number, monthlyPrice: number, currency: string }} Plan */

const TERMS = [
  { key: 'm1', months: 1, days: 30 },
  { key: 'm3', months: 3, days: 90 },
  { key: 'm12', months: 12, days: 365 },
];

// Whole prices in minor units (all three currencies have two decimals).
const PRICES = {
  CNY: { m1: 3000, m3: 7500, m12: 24000 },
  TWD: { m1: 13000, m3: 33000, m12: 105600 },
  USD: { m1: 499, m3: 1197, m12: 3588 },
};

const CURRENCY_BY_LOCALE = { 'zh-CN': 'CNY', 'zh-TW': 'TWD', en: 'USD' };

/** @type {Plan[]} */
export const ALL_PLANS = Object.entries(PRICES).flatMap(([currency, prices]) =>
  TERMS.map(({ key, months, days }) => ({
    id: `${key}-${currency.toLowerCase()}`,
    months,
    days,
    price: prices[/** @type {'m1'|'m3'|'m12'} */ (key)],
    monthlyPrice: Math.round(prices[/** @type {'m1'|'m3'|'m12'} */ (key)] / months),
    currency,
  })),
);

/** @param {'zh-CN' | 'zh-TW' | 'en'} locale */
export function plansFor(locale) {
  const currency = CURRENCY_BY_LOCALE[locale] ?? 'CNY';
  return ALL_PLANS.filter((p) => p.currency === currency);
}

/** @param {string} id */
export function findPlan(id) {
  return ALL_PLANS.find((p) => p.id === id);
}
