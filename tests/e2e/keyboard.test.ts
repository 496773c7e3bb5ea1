import { describe, expect, it } from 'vitest';
import { eventually, signIn, useClientEnv, tabTo, tx } from './lib';

const L = 'zh-CN';

// The journeys again, by keyboard alone (sign-in by keyboard lives with the sign-in journeys).
describe('keyboard only', () => {
  const env = useClientEnv();

  it('checks in, connects, meets the PLUS gate, pays, and sets the port', async () => {
    const { page, bridge, pageErrors } = await env.open({ grantClipboard: true });
    await signIn(page, env.service.demo);
    const key = page.keyboard;

    const card = page.getByRole('button').filter({ hasText: '今日签到可领' });
    await tabTo(page, card);
    await key.press('Enter');
    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.checkinDone') })
      .waitFor();

    const sw = page.locator('button.toggle');
    await tabTo(page, sw);
    await key.press('Space');
    await eventually(() => sw.getAttribute('data-state')).toBe('connected');
    await key.press('Enter');
    await eventually(() => sw.getAttribute('data-state')).toBe('disconnected');

    await tabTo(page, page.getByRole('button').filter({ hasText: tx(L, 'home.lineLabel') }));
    await key.press('Enter');
    await tabTo(page, page.getByRole('radio').filter({ hasText: 'Tokyo 01' }));
    await key.press('Enter');
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    await tabTo(page, dialog.getByRole('button', { name: tx(L, 'nodes.goBuy') }));
    await key.press('Enter');

    const radios = page.getByRole('radio');
    await eventually(() => radios.count()).toBe(3);
    await tabTo(page, radios.nth(1));
    await key.press('Space');
    expect(await radios.nth(1).getAttribute('aria-checked')).toBe('true');
    await tabTo(page, page.getByRole('button', { name: /^去支付 / }));
    await key.press('Enter');
    await eventually(() => bridge.openedUrls).toEqual([`${env.webBaseUrl}/zh-CN/app/buy?plan=m3-cny`]);

    await tabTo(
      page,
      page.getByRole('navigation', { name: tx(L, 'tabs.label') }).getByRole('button', { name: tx(L, 'tabs.accel') }),
    );
    await key.press('Enter');
    await tabTo(page, page.getByRole('button').filter({ hasText: tx(L, 'home.routeSettings') }));
    await key.press('Enter');
    await tabTo(page, page.getByRole('switch', { name: tx(L, 'route.socks') }));
    await key.press('Space');
    await tabTo(page, page.locator('#port'));
    await key.press('ControlOrMeta+a');
    await key.type('20000');
    await tabTo(page, page.getByRole('button', { name: tx(L, 'route.copy') }));
    await key.press('Enter');
    await eventually(() => page.evaluate(() => navigator.clipboard.readText())).toBe('127.0.0.1:20000');
    expect(pageErrors).toEqual([]);
  });

  it('moves through tab lists with arrow keys and leaves overlay pages with Escape', async () => {
    const { page, pageErrors } = await env.open();
    const key = page.keyboard;
    // Sign-in modes: one stop in the Tab order, arrows move and choose.
    const modes = page.getByRole('tablist').getByRole('tab');
    await eventually(() => modes.count()).toBe(2);
    await modes.first().focus();
    await key.press('ArrowRight');
    await eventually(() => modes.nth(1).getAttribute('aria-selected')).toBe('true');
    expect(await modes.nth(1).evaluate((el) => el === document.activeElement)).toBe(true);
    await page.getByLabel(tx(L, 'login.code'), { exact: true }).waitFor();
    await key.press('ArrowLeft');
    await eventually(() => modes.first().getAttribute('aria-selected')).toBe('true');
    expect(await modes.nth(1).getAttribute('tabindex')).toBe('-1');
    await signIn(page, env.service.demo);
    // Focus starts on the page, not on the dock's "Connect".
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('H1');

    const card = page.getByRole('button').filter({ hasText: tx(L, 'home.lineLabel') });
    await tabTo(page, card);
    await key.press('Enter');
    const regions = page.getByRole('tablist', { name: tx(L, 'nodes.region') }).getByRole('tab');
    await tabTo(page, regions.first());
    await key.press('ArrowRight');
    await key.press('ArrowRight');
    expect(await regions.nth(2).getAttribute('aria-selected')).toBe('true');
    expect(await regions.nth(2).evaluate((el) => el === document.activeElement)).toBe(true);
    await eventually(() => page.getByRole('radio').filter({ hasText: 'New York 01' }).isVisible()).toBe(true);
    await key.press('End');
    expect(await regions.last().getAttribute('aria-selected')).toBe('true');
    await key.press('Escape');
    await page.getByRole('heading', { name: tx(L, 'nodes.title') }).waitFor({ state: 'detached' });
    expect(await card.evaluate((el) => el === document.activeElement)).toBe(true);

    await tabTo(page, page.getByRole('button').filter({ hasText: tx(L, 'home.routeSettings') }));
    await key.press('Enter');
    await page.getByRole('button', { name: tx(L, 'common.back') }).waitFor();
    await key.press('Escape');
    await page.getByRole('button', { name: tx(L, 'common.back') }).waitFor({ state: 'detached' });

    await tabTo(
      page,
      page.getByRole('navigation', { name: tx(L, 'tabs.label') }).getByRole('button', { name: tx(L, 'tabs.settings') }),
    );
    await key.press('Enter');
    await tabTo(page, page.locator('[data-opener=account]'));
    await key.press('Enter');
    await page.getByRole('heading', { level: 1, name: tx(L, 'settings.account') }).waitFor();
    await key.press('Escape');
    await page.getByRole('heading', { level: 1, name: tx(L, 'settings.account') }).waitFor({ state: 'detached' });
    expect(await page.locator('[data-opener=account]').evaluate((el) => el === document.activeElement)).toBe(true);
    expect(pageErrors).toEqual([]);
  });
});
