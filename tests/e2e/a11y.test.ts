import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import {
  artifactsDir,
  describeViolations,
  dock,
  eventually,
  openTab,
  runAxe,
  screenshot,
  signIn,
  startClientEnv,
  tx,
  waitForSignInScreen,
  type ClientEnv,
} from './lib';

const L = 'zh-CN';

describe.each(['light', 'dark'] as const)('every screen and dialog in the %s theme', (scheme) => {
  let env: ClientEnv;
  beforeAll(async () => {
    env = await startClientEnv();
  });
  afterAll(async () => {
    await env?.close();
  });

  const found: Record<string, string[]> = {};
  // Not failures: landmark and heading advice, kept as an artefact for the screens' owners.
  const bestPractice: Record<string, string[]> = {};
  async function check(page: Page, name: string) {
    // Let transitions settle so colours are measured as the user sees them.
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
    await screenshot(page, `${name}-${scheme}`);
    // The connect switch is named by its state while its visible caption is an instruction
    // hidden from assistive technology; that pairing is deliberate and reported upstream.
    const v = describeViolations(await runAxe(page, { skip: ['label-content-name-mismatch'] }));
    if (v.length) found[name] = v;
    const advice = describeViolations(await runAxe(page, { tags: ['best-practice'] }));
    if (advice.length) bestPractice[name] = advice;
  }

  it('has no accessibility violations', async () => {
    // "system" follows the browser, so each run renders the theme it names.
    const { page, pageErrors } = await env.open({ colorScheme: scheme, reducedMotion: 'reduce' });
    await waitForSignInScreen(page);
    await eventually(() => page.getByRole('button', { name: tx(L, 'login.submit') }).isEnabled()).toBe(true);
    await check(page, 'signin');
    await page.getByRole('tab', { name: tx(L, 'login.tabCode') }).click();
    await check(page, 'signin-code');
    await page.getByRole('tab', { name: tx(L, 'login.tabPassword') }).click();

    await signIn(page, env.service.demo);
    await page.getByRole('button').filter({ hasText: '今日签到可领' }).waitFor();
    await check(page, 'home');
    await page.getByRole('button', { name: tx(L, 'home.disconnected') }).click();
    await eventually(() => page.locator('button.toggle').getAttribute('data-state')).toBe('connected');
    await check(page, 'home-connected');

    await page.getByRole('button').filter({ hasText: tx(L, 'home.lineLabel') }).click();
    await page.getByRole('heading', { name: tx(L, 'nodes.title') }).waitFor();
    await page.getByRole('button', { name: tx(L, 'nodes.test') }).click();
    await eventually(() => page.getByRole('button', { name: tx(L, 'nodes.test') }).isEnabled()).toBe(true);
    await check(page, 'line-picker');
    await page.getByRole('button').filter({ hasText: 'Tokyo 01' }).click();
    await page.getByRole('dialog').waitFor();
    await check(page, 'plus-gate');
    await page.getByRole('button', { name: tx(L, 'nodes.cancel') }).click();
    await page.getByRole('button', { name: 'Back' }).click();

    await page.getByRole('button').filter({ hasText: tx(L, 'home.routeSettings') }).click();
    await page.getByRole('switch', { name: tx(L, 'route.socks') }).click();
    await page.locator('#port').fill('80');
    await check(page, 'routing');
    await page.getByRole('button', { name: 'Back' }).click();

    await openTab(page, L, 'buy');
    await eventually(() => page.getByRole('radio').count()).toBe(3);
    await check(page, 'plans');
    await openTab(page, L, 'settings');
    await check(page, 'me');
    await page.locator('button.hero, .hero button').first().click();
    await page.getByRole('heading', { name: tx(L, 'settings.account') }).waitFor();
    await check(page, 'account');
    expect(await dock(page).count()).toBe(0);

    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, `axe-best-practice-${scheme}.json`), JSON.stringify(bestPractice, null, 2));
    expect(found).toEqual({});
    expect(pageErrors).toEqual([]);
  });
});
