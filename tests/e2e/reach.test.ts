import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { dock, openTab, screenshot, signIn, tx, useClientEnv, waitForSignInScreen, type Locale } from './lib';

const LOCALES: Locale[] = ['zh-CN', 'zh-TW', 'en'];
// The browser's own default font size, as a desktop "large text" setting raises it.
const FONTS = [16, 20, 24];

/** How far the end of the scrolled page and each control reached by Tab stay clear of the dock. */
async function coveredByDock(page: Page): Promise<string[]> {
  const found: string[] = [];
  // Scrolled to its end, the last content of the page sits above the dock.
  const end = await page.evaluate(async () => {
    const sc = document.querySelector<HTMLElement>('main .with-dock, main .scroll')!;
    sc.scrollTop = sc.scrollHeight;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const top = document.querySelector('nav.dock')!.getBoundingClientRect().top;
    const bottoms = [...sc.querySelectorAll<HTMLElement>('*')]
      .filter((el) => el.getClientRects().length && !el.closest('.sr-only'))
      .map((el) => ({ what: (el.textContent ?? '').trim().slice(0, 30), bottom: el.getBoundingClientRect().bottom }));
    return bottoms
      .filter((b) => b.bottom > top + 0.5)
      .map((b) => `${b.what} ends ${Math.round(b.bottom - top)} px under the dock`);
  });
  found.push(...end);
  // Tab through the page from its top: no control with focus may sit behind the dock.
  await page.evaluate(() => {
    document.querySelector<HTMLElement>('main .with-dock, main .scroll')!.scrollTop = 0;
    (document.activeElement as HTMLElement | null)?.blur();
  });
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press('Tab');
    const at = await page.evaluate(() => {
      const el = document.activeElement as HTMLElement;
      if (!el || el === document.body) return null;
      if (el.closest('nav.dock')) return 'dock';
      const r = el.getBoundingClientRect();
      const top = document.querySelector('nav.dock')!.getBoundingClientRect().top;
      return r.bottom > top + 0.5
        ? `${(el.textContent || el.getAttribute('aria-label') || el.tagName).trim().slice(0, 30)} focused ${Math.round(r.bottom - top)} px under the dock`
        : '';
    });
    if (at === 'dock') break;
    if (at) found.push(at);
  }
  return found;
}

describe('nothing stays behind the tab dock', () => {
  const env = useClientEnv();

  it.each(LOCALES)('at every default font size in %s, on the Connect, Plus and Me tabs', async (locale) => {
    const found: Record<string, string[]> = {};
    for (const font of FONTS) {
      // An account without time: the Connect tab then carries its longest end (notice and demo note).
      const user = await env.newUser();
      const { page, pageErrors } = await env.open({ locale, navigate: false });
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Page.enable');
      await cdp.send('Page.setFontSizes', { fontSizes: { standard: font } });
      await page.goto(`${env.app.origin}/`);
      await signIn(page, { ...user, locale });
      await page.getByText(tx(locale, 'home.demo')).waitFor();
      for (const tab of ['accel', 'buy', 'settings'] as const) {
        await openTab(page, locale, tab);
        await page.locator('main').getByRole('button').first().waitFor();
        if (tab === 'buy') await page.locator('.pl-pay:not([disabled])').waitFor();
        const faults = await coveredByDock(page);
        if (faults.length) {
          found[`${font}px ${tab}`] = faults;
          await screenshot(page, `dock-covers-${locale}-${font}-${tab}`);
        }
      }
      expect(pageErrors).toEqual([]);
    }
    expect(found).toEqual({});
  });
});

/** Pictures of one element in two states; the same picture means the state cannot be seen. */
async function looksDifferent(page: Page, el: Locator, change: () => Promise<void>): Promise<boolean> {
  const shot = async () => {
    await page.mouse.move(0, 0);
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
    return el.screenshot({ animations: 'disabled' });
  };
  const before = await shot();
  await change();
  const after = await shot();
  return !before.equals(after);
}

describe('contrast themes (forced colours)', () => {
  const env = useClientEnv();

  it('show every switch state and every chosen tab, mode and option in system colours', async () => {
    const L = 'zh-CN';
    const { page, pageErrors } = await env.open({ reducedMotion: 'reduce' });
    await page.emulateMedia({ forcedColors: 'active' });
    expect(await page.evaluate(() => matchMedia('(forced-colors: active)').matches)).toBe(true);
    const seen: Record<string, boolean> = {};

    await waitForSignInScreen(page);
    const tabs = page.getByRole('tab');
    if ((await tabs.count()) === 2) {
      seen['sign-in tab'] = await looksDifferent(page, tabs.first(), () => tabs.nth(1).click());
    }
    await tabs
      .first()
      .click()
      .catch(() => undefined);
    await signIn(page, env.service.demo);

    const seg = page
      .getByRole('radiogroup', { name: tx(L, 'home.modeLabel') })
      .getByRole('radio')
      .first();
    seen['mode option'] = await looksDifferent(page, seg, () =>
      page
        .getByRole('radiogroup', { name: tx(L, 'home.modeLabel') })
        .getByRole('radio')
        .nth(1)
        .click(),
    );
    const current = dock(page).getByRole('button').first();
    seen['dock tab'] = await looksDifferent(page, current, () => openTab(page, L, 'buy'));
    await openTab(page, L, 'accel');

    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.lineLabel') })
      .click();
    const region = page.getByRole('tablist', { name: tx(L, 'nodes.region') }).getByRole('tab');
    seen['region tab'] = await looksDifferent(page, region.first(), () => region.nth(1).click());
    await page.getByRole('button', { name: tx(L, 'common.back') }).click();

    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.routeSettings') })
      .click();
    const modes = page.getByRole('radio');
    await modes.first().waitFor();
    const chosen = (await modes.first().getAttribute('aria-checked')) === 'true' ? 0 : 1;
    seen['routing mode'] = await looksDifferent(page, modes.nth(chosen), () => modes.nth(1 - chosen).click());
    const sw = page.getByRole('switch').first();
    seen['routing switch'] = await looksDifferent(page, sw, () => sw.click());
    await page.getByRole('button', { name: tx(L, 'common.back') }).click();

    await openTab(page, L, 'settings');
    const meSwitch = page.getByRole('switch').first();
    seen['preference switch'] = await looksDifferent(page, meSwitch, () => meSwitch.click());
    await screenshot(page, 'forced-colours-me');

    expect(
      Object.entries(seen)
        .filter(([, v]) => !v)
        .map(([k]) => k),
    ).toEqual([]);
    expect(Object.keys(seen).length).toBeGreaterThanOrEqual(7);
    expect(pageErrors).toEqual([]);
  });
});
