import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  describeViolations,
  eventually,
  runAxe,
  screenshot,
  signIn,
  tabTo,
  tx,
  useClientEnv,
  waitForSignInScreen,
} from './lib';

const L = 'zh-CN';

/** Name, description and invalid state of each text field, as Chromium exposes them. */
async function fieldsSeen(page: Page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = (await cdp.send('Accessibility.getFullAXTree')) as {
    nodes: {
      role?: { value: string };
      name?: { value: string };
      description?: { value: string };
      properties?: { name: string; value: { value: unknown } }[];
    }[];
  };
  await cdp.detach();
  return nodes
    .filter((n) => n.role?.value === 'textbox')
    .map((n) => ({
      name: n.name?.value,
      description: n.description?.value ?? '',
      invalid: String(n.properties?.find((p) => p.name === 'invalid')?.value.value ?? 'false'),
    }));
}

describe('forms and clocks in Chromium', () => {
  const env = useClientEnv();

  it('sign-in fields keep their names, are invalid only after a failed submit, and errors are tied to them', async () => {
    const { page } = await env.open();
    await waitForSignInScreen(page);
    await eventually(() => page.getByRole('button', { name: tx(L, 'login.submit') }).isEnabled()).toBe(true);
    const email = page.getByLabel(tx(L, 'login.email'), { exact: true });
    const password = page.getByLabel(tx(L, 'login.password'), { exact: true });
    await email.fill('ada');
    expect(await fieldsSeen(page)).toEqual([
      { name: tx(L, 'login.email'), description: '', invalid: 'false' },
      { name: tx(L, 'login.password'), description: '', invalid: 'false' },
    ]);

    // Enter in the empty password field: the interface's own check and words, not the web view's.
    await password.press('Enter');
    const alert = page.getByRole('alert');
    await eventually(() => alert.textContent()).toBe(tx(L, 'login.emailInvalid'));
    await eventually(() => page.evaluate(() => document.activeElement?.id)).toBe('email');
    expect(await fieldsSeen(page)).toEqual([
      { name: tx(L, 'login.email'), description: tx(L, 'login.emailInvalid'), invalid: 'true' },
      { name: tx(L, 'login.password'), description: '', invalid: 'false' },
    ]);
    await screenshot(page, 'signin-invalid-email');

    await email.fill(env.service.demo.email);
    await password.fill('not-the-password');
    await page.keyboard.press('Enter');
    await eventually(() => page.evaluate(() => document.activeElement?.id)).toBe('password');
    const refused = (await alert.textContent())!;
    expect(refused).not.toBe(tx(L, 'login.emailInvalid'));
    expect((await fieldsSeen(page))[1]).toEqual({
      name: tx(L, 'login.password'),
      description: refused,
      invalid: 'true',
    });
  });

  it('"code sent" reaches AA contrast in the light theme', async () => {
    const { email } = await env.newUser();
    const { page } = await env.open({ colorScheme: 'light', reducedMotion: 'reduce' });
    await waitForSignInScreen(page);
    await page.getByRole('tab', { name: tx(L, 'login.tabCode') }).click();
    await page.getByLabel(tx(L, 'login.email'), { exact: true }).fill(email);
    await page.getByRole('button', { name: tx(L, 'login.sendCode') }).click();
    await page
      .getByRole('alert')
      .filter({ hasText: tx(L, 'login.codeSent') })
      .waitFor();
    await screenshot(page, 'signin-code-sent-light');
    expect(describeViolations(await runAxe(page, { include: '.msg-ok' }))).toEqual([]);
  });

  it('the chosen smart line shows where the keyboard focus is', async () => {
    const { page } = await env.open({ reducedMotion: 'reduce' });
    await signIn(page, env.service.demo);
    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.lineLabel') })
      .click();
    const smart = page.locator('.lp-smart.is-on');
    await tabTo(page, smart);
    const look = () =>
      smart.evaluate((el) => {
        const s = getComputedStyle(el);
        return `${s.outlineStyle} ${s.outlineColor} ${s.outlineWidth} | ${s.boxShadow}`;
      });
    const focused = await look();
    await screenshot(page, 'line-picker-smart-focused');
    await page.keyboard.press('Tab');
    expect(await smart.evaluate((el) => el === document.activeElement)).toBe(false);
    expect(focused).not.toBe(await look());
  });

  it('the connection time counts the time connected when the clock is set back or forward', async () => {
    const { page } = await env.open({ navigate: false });
    await page.clock.install();
    await page.goto(env.app.origin + '/');
    await signIn(page, env.service.demo);
    const sw = page.locator('button.toggle');
    await sw.click();
    await eventually(() => sw.getAttribute('data-state')).toBe('connected');
    await page.clock.pauseAt(Date.now() + 1000);
    const time = page.locator('.hm-time');
    const seconds = async () => {
      const [h, m, s] = (await time.textContent())!.slice(0, 8).split(':').map(Number);
      return h! * 3600 + m! * 60 + s!;
    };
    await page.clock.runFor(5000);
    const before = await seconds();
    await page.clock.setSystemTime(Date.now() - 3_600_000);
    await page.clock.runFor(2000);
    await eventually(seconds).toBe(before + 2);
    await page.clock.setSystemTime(Date.now() + 86_400_000);
    await page.clock.runFor(1000);
    await eventually(seconds).toBe(before + 3);
  });
});
