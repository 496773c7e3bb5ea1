import { expect } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { t, type ClientKey } from '../../../ui/src/locale';

export type Locale = 'zh-CN' | 'zh-TW' | 'en';

/** A catalog text as the interface shows it (keys without the "client." namespace). */
export function tx(locale: Locale, key: ClientKey, params?: Record<string, unknown>): string {
  return t(locale, `client.${key}`, params);
}

export function dock(page: Page): Locator {
  return page.locator('nav.dock');
}

export function toast(page: Page): Locator {
  // The toast region is the live status region that is not part of a screen.
  return page.locator('[role="status"][aria-live="polite"]').last();
}

export async function waitForSignInScreen(page: Page, locale: Locale = 'zh-CN'): Promise<void> {
  await page.getByRole('button', { name: tx(locale, 'login.submit') }).waitFor();
}

export async function waitForShell(page: Page): Promise<void> {
  await dock(page).waitFor();
}

export interface SignInOptions {
  email: string;
  password: string;
  remember?: boolean;
  locale?: Locale;
}

export async function fillPasswordForm(page: Page, o: SignInOptions): Promise<void> {
  const locale = o.locale ?? 'zh-CN';
  await page.getByLabel(tx(locale, 'login.email'), { exact: true }).fill(o.email);
  await page.getByLabel(tx(locale, 'login.password'), { exact: true }).fill(o.password);
  const remember = page.getByRole('checkbox', { name: tx(locale, 'login.remember') });
  if ((o.remember ?? true) !== (await remember.isChecked())) await remember.click();
}

/** Signs in by password through the form and waits for the tabs. */
export async function signIn(page: Page, o: SignInOptions): Promise<void> {
  const locale = o.locale ?? 'zh-CN';
  await waitForSignInScreen(page, locale);
  const submit = page.getByRole('button', { name: tx(locale, 'login.submit') });
  await expect.poll(() => submit.isEnabled()).toBe(true);
  await fillPasswordForm(page, o);
  await submit.click();
  await waitForShell(page);
}

export async function openTab(page: Page, locale: Locale, tab: 'accel' | 'buy' | 'settings'): Promise<void> {
  await dock(page)
    .getByRole('button', { name: tx(locale, `tabs.${tab}`) })
    .click();
}

export function localStorageItem(page: Page, key: string): Promise<string | null> {
  return page.evaluate((k) => localStorage.getItem(k), key);
}

/** Picks an option of a labelled drop-down, whether it is a native select or a listbox. */
export async function choose(page: Page, label: string, option: string): Promise<void> {
  const control = page.getByLabel(label, { exact: true });
  const tag = await control.evaluate((el) => el.tagName.toLowerCase());
  if (tag === 'select') {
    await control.selectOption({ label: option });
  } else {
    await control.click();
    await page.getByRole('option', { name: option, exact: true }).click();
  }
}

export function prefsOf(page: Page): Promise<Record<string, unknown>> {
  return page.evaluate(
    () => JSON.parse(localStorage.getItem('accel.desktop.prefs') ?? '{}') as Record<string, unknown>,
  );
}

/** Polls until the value matches; the screens' own timers (connect, toasts) need more than a second. */
export function eventually<T>(fn: () => Promise<T> | T, timeout = 10_000) {
  return expect.poll(fn, { timeout, interval: 100 });
}

/** Moves the keyboard focus with Tab until the element has it, as a keyboard user would. */
export async function tabTo(page: Page, target: Locator, maxPresses = 60): Promise<void> {
  for (let i = 0; i < maxPresses; i++) {
    if (await target.evaluate((el) => el === document.activeElement).catch(() => false)) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`could not reach ${String(target)} with the Tab key`);
}
