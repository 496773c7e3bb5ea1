import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  describeViolations,
  dock,
  eventually,
  openTab,
  runAxe,
  screenshot,
  signIn,
  useClientEnv,
  toast,
  tx,
  waitForSignInScreen,
  wcagTags,
} from './lib';

const L = 'zh-CN';

describe.each(['light', 'dark'] as const)('every screen and dialog in the %s theme', (scheme) => {
  const env = useClientEnv();

  const found: Record<string, string[]> = {};
  async function check(page: Page, name: string) {
    // Let transitions settle so colours are measured as the user sees them.
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
    await screenshot(page, `${name}-${scheme}`);
    // The connect switch is named by its action while its visible caption is an instruction
    // hidden from assistive technology (its state is the pressed state and the status line).
    // Landmarks, one main region and a level-one heading per screen are held to as well.
    const v = describeViolations(
      await runAxe(page, { tags: [...wcagTags, 'best-practice'], skip: ['label-content-name-mismatch'] }),
    );
    if (v.length) found[name] = v;
  }

  it('has no accessibility violations', async () => {
    // "system" follows the browser, so each run renders the theme it names.
    // A remembered session whose renewal is slow shows the loading view first.
    await env.control.fault({
      method: 'POST',
      path: '/auth/refresh',
      status: 401,
      code: 1005,
      delayMs: 1500,
      times: 1,
    });
    const { page, pageErrors } = await env.open({
      colorScheme: scheme,
      reducedMotion: 'reduce',
      secrets: { 'accel.desktop.refreshToken': 'stale' },
    });
    await page
      .getByRole('status')
      .filter({ hasText: tx(L, 'common.loading') })
      .waitFor();
    await check(page, 'loading');
    await waitForSignInScreen(page);
    await eventually(() => page.getByRole('button', { name: tx(L, 'login.submit') }).isEnabled()).toBe(true);
    await check(page, 'signin');
    await page.getByRole('tab', { name: tx(L, 'login.tabCode') }).click();
    await check(page, 'signin-code');
    await page.getByRole('tab', { name: tx(L, 'login.tabPassword') }).click();
    await page.getByLabel(tx(L, 'login.email'), { exact: true }).fill(env.service.demo.email);
    await page.getByLabel(tx(L, 'login.password'), { exact: true }).fill('not-the-password');
    await page.getByRole('button', { name: tx(L, 'login.submit') }).click();
    await page.getByRole('alert').waitFor();
    await check(page, 'signin-error');

    await signIn(page, env.service.demo);
    await page.getByRole('button').filter({ hasText: '今日签到可领' }).waitFor();
    await check(page, 'home');
    await page.getByRole('button', { name: tx(L, 'home.power') }).click();
    await eventually(() => page.locator('button.toggle').getAttribute('data-state')).toBe('connected');
    await check(page, 'home-connected');

    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.lineLabel') })
      .click();
    await page.getByRole('heading', { name: tx(L, 'nodes.title') }).waitFor();
    await page.getByRole('button', { name: tx(L, 'nodes.test') }).click();
    await eventually(() => page.getByRole('button', { name: tx(L, 'nodes.test') }).isEnabled()).toBe(true);
    await check(page, 'line-picker');
    await page.getByRole('radio').filter({ hasText: 'Tokyo 01' }).click();
    await page.getByRole('dialog').waitFor();
    await check(page, 'plus-gate');
    await page.getByRole('button', { name: tx(L, 'nodes.cancel') }).click();
    await page.getByRole('button', { name: tx(L, 'common.back') }).click();

    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.routeSettings') })
      .click();
    await page.getByRole('switch', { name: tx(L, 'route.socks') }).click();
    await page.locator('#port').fill('80');
    await check(page, 'routing');
    await page.getByRole('button', { name: tx(L, 'common.back') }).click();

    await openTab(page, L, 'buy');
    await eventually(() => page.getByRole('radio').count()).toBe(3);
    await check(page, 'plans');
    await openTab(page, L, 'settings');
    await check(page, 'me');
    await page.getByRole('button', { name: tx(L, 'settings.update') }).click();
    await toast(page).getByText(tx(L, 'settings.upToDate')).waitFor();
    await check(page, 'me-toast');
    await page.locator('button.hero, .hero button').first().click();
    await page.getByRole('heading', { name: tx(L, 'settings.account') }).waitFor();
    await check(page, 'account');
    expect(await dock(page).count()).toBe(0);

    expect(found).toEqual({});
    expect(pageErrors).toEqual([]);
  });
});
