import { describe, expect, it } from 'vitest';
import { choose, dock, eventually, openTab, signIn, useClientEnv, tx, waitForShell } from './lib';

describe('language and theme', () => {
  const env = useClientEnv();

  it.each([
    ['en', 'm12-usd'],
    ['zh-TW', 'm12-twd'],
  ] as const)('switches to %s: texts, request language and member-centre addresses', async (locale, plan) => {
    const { page, bridge, pageErrors } = await env.open();
    await signIn(page, env.service.demo);
    await openTab(page, 'zh-CN', 'settings');
    await choose(page, tx('zh-CN', 'settings.language'), locale === 'en' ? 'English' : '繁體中文');
    // Every text follows at once, including the dock and the document language.
    await dock(page)
      .getByRole('button', { name: tx(locale, 'tabs.settings') })
      .waitFor();
    await page.getByText(tx(locale, 'settings.shellNote')).waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe(locale);
    expect(await page.title()).toBe('翎骁加速器');

    await page
      .getByRole('button')
      .filter({ hasText: tx(locale, 'settings.orders') })
      .click();
    await page
      .getByRole('button')
      .filter({ hasText: tx(locale, 'settings.helpCenter') })
      .click();
    await eventually(() => bridge.openedUrls).toEqual([
      `${env.webBaseUrl}/${locale}/app/orders`,
      `${env.webBaseUrl}/${locale}/help`,
    ]);

    await env.control.clearRequests();
    await openTab(page, locale, 'buy');
    const radios = page.getByRole('radiogroup', { name: tx(locale, 'buy.plans') }).getByRole('radio');
    await eventually(() => radios.count()).toBe(3);
    const plans = (await env.control.requests()).filter((r) => r.path === '/plans');
    expect(plans.map((r) => r.headers['accept-language'])).toEqual([locale]);
    await page.getByRole('button', { name: new RegExp(`^${tx(locale, 'buy.pay', { price: '' }).trim()}`) }).click();
    await eventually(() => bridge.openedUrls.at(-1)).toBe(`${env.webBaseUrl}/${locale}/app/buy?plan=${plan}`);

    // The choice is kept: after a reload the restore request already carries it.
    await env.control.clearRequests();
    await page.reload();
    await waitForShell(page);
    const refresh = (await env.control.requests()).filter((r) => r.path === '/auth/refresh');
    expect(refresh.map((r) => r.headers['accept-language'])).toEqual([locale]);
    await dock(page)
      .getByRole('button', { name: tx(locale, 'tabs.accel') })
      .waitFor();
    expect(pageErrors).toEqual([]);
  });

  it('applies the dark theme, keeps it across a reload and hands it back to the system', async () => {
    const { page } = await env.open({ colorScheme: 'dark' });
    await signIn(page, env.service.demo);
    const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
    const bg = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    await openTab(page, 'zh-CN', 'settings');
    await choose(page, tx('zh-CN', 'settings.theme'), tx('zh-CN', 'settings.themeLight'));
    await eventually(theme).toBe('light');
    const light = await bg();
    await choose(page, tx('zh-CN', 'settings.theme'), tx('zh-CN', 'settings.themeDark'));
    await eventually(theme).toBe('dark');
    expect(await bg()).not.toBe(light);
    await page.reload();
    await waitForShell(page);
    expect(await theme()).toBe('dark');
    await openTab(page, 'zh-CN', 'settings');
    await choose(page, tx('zh-CN', 'settings.theme'), tx('zh-CN', 'settings.themeSystem'));
    await eventually(theme).toBeNull();
    // The browser reports dark, so "system" looks like the dark theme.
    expect(await bg()).not.toBe(light);
  });
});
