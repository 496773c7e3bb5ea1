import { describe, expect, it } from 'vitest';
import {
  dock,
  fillPasswordForm,
  localStorageItem,
  openTab,
  signIn,
  useClientEnv,
  tx,
  waitForShell,
  waitForSignInScreen,
  eventually,
} from './lib';

const lastEmailKey = 'accel.desktop.lastEmail';

describe('signing in and out', () => {
  const env = useClientEnv();

  it('signs in by password, is restored after a reload, and signs out to a prefilled form', async () => {
    const client = await env.open();
    const { page, bridge } = client;
    const { email, password } = env.service.demo;
    // Surrounding spaces on the address are trimmed; the stored address is the trimmed one.
    await signIn(page, { email: `  ${email} `, password });
    await eventually(() => bridge.refreshToken).toBeTruthy();
    expect(await localStorageItem(page, lastEmailKey)).toBe(email);
    // The refresh token lives in the credential store only.
    const storage = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    expect(storage).not.toContain(bridge.refreshToken!);
    const connect = dock(page).getByRole('button', { name: tx('zh-CN', 'tabs.accel') });
    await eventually(() => connect.getAttribute('aria-current')).toBe('page');

    await env.control.clearRequests();
    await page.reload();
    await waitForShell(page);
    const reqs = await env.control.requests();
    const refresh = reqs.filter((r) => r.method === 'POST' && r.path === '/auth/refresh');
    expect(refresh).toHaveLength(1);
    expect(refresh[0]!.headers['accept-language']).toBe('zh-CN');
    await eventually(() => bridge.refreshToken).toBeTruthy();

    await openTab(page, 'zh-CN', 'settings');
    await page.getByRole('button', { name: tx('zh-CN', 'settings.switchAccount') }).click();
    await waitForSignInScreen(page);
    await eventually(() => bridge.refreshToken).toBeUndefined();
    expect(await page.getByLabel(tx('zh-CN', 'login.email'), { exact: true }).inputValue()).toBe(email);
    expect(await page.getByRole('checkbox', { name: tx('zh-CN', 'login.remember') }).isChecked()).toBe(true);
    // After a reload nothing is restored.
    await page.reload();
    await waitForSignInScreen(page);
    expect(client.pageErrors).toEqual([]);
  });

  it('signs in by code read from the service, remember off stores no token', async () => {
    const { page, bridge, pageErrors } = await env.open();
    const { email } = env.service.demo;
    await waitForSignInScreen(page);
    await page.getByRole('tab', { name: tx('zh-CN', 'login.tabCode') }).click();
    await page.getByLabel(tx('zh-CN', 'login.email'), { exact: true }).fill(email);
    await page.getByRole('button', { name: tx('zh-CN', 'login.sendCode') }).click();
    await page
      .getByRole('alert')
      .filter({ hasText: tx('zh-CN', 'login.codeSent') })
      .waitFor();
    // The countdown replaces the label and disables the button.
    const resend = page.getByRole('button', { name: /秒后重发/ });
    expect(await resend.isDisabled()).toBe(true);
    const code = await env.control.code(email);
    await page.getByLabel(tx('zh-CN', 'login.code'), { exact: true }).fill(code);
    await page.getByRole('checkbox', { name: tx('zh-CN', 'login.remember') }).uncheck();
    await page.getByRole('button', { name: tx('zh-CN', 'login.submit') }).click();
    await Promise.race([
      waitForShell(page),
      page
        .getByRole('alert')
        .filter({ hasNotText: tx('zh-CN', 'login.codeSent') })
        .waitFor()
        .then(async () => {
          throw new Error(`sign-in refused: ${await page.getByRole('alert').textContent()}`);
        }),
    ]);
    const login = (await env.control.requests()).filter((r) => r.path === '/auth/login-code');
    expect(login).toHaveLength(1);
    expect(bridge.calls.filter((c) => c.command === 'secret_set')).toEqual([]);
    expect(await localStorageItem(page, lastEmailKey)).toBe(email);
    expect(pageErrors).toEqual([]);
  });

  it('shows the service refusal word for word and keeps the fields', async () => {
    const { page, bridge } = await env.open();
    await waitForSignInScreen(page);
    await fillPasswordForm(page, { email: env.service.demo.email, password: 'wrong password' });
    await page.getByRole('button', { name: tx('zh-CN', 'login.submit') }).click();
    const alert = page.getByRole('alert');
    await alert.waitFor();
    const sent = (await env.control.requests()).filter((r) => r.path === '/auth/login').at(-1);
    expect(sent).toBeDefined();
    const res = await fetch(`${env.apiBaseUrl}/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Accept-Language': 'zh-CN' },
      body: JSON.stringify({ email: env.service.demo.email, password: 'wrong password' }),
    });
    const { message } = (await res.json()) as { message: string };
    expect(message).not.toBe('');
    expect(await alert.textContent()).toBe(message);
    expect(await page.getByLabel(tx('zh-CN', 'login.password'), { exact: true }).inputValue()).toBe('wrong password');
    expect(await page.getByRole('button', { name: tx('zh-CN', 'login.submit') }).isEnabled()).toBe(true);
    expect(bridge.refreshToken).toBeUndefined();
  });

  it('opens the register and forgot pages through the bridge, not in the view', async () => {
    const { page, bridge, context } = await env.open();
    await waitForSignInScreen(page);
    const popups: string[] = [];
    context.on('page', (p) => popups.push(p.url()));
    await page.getByRole('link', { name: tx('zh-CN', 'login.register') }).click();
    await page.getByRole('link', { name: tx('zh-CN', 'login.forgot') }).click();
    await eventually(() => bridge.openedUrls).toEqual([
      `${env.webBaseUrl}/zh-CN/app/register`,
      `${env.webBaseUrl}/zh-CN/app/forgot`,
    ]);
    expect(popups).toEqual([]);
    expect(page.url()).toBe(`${env.app.origin}/`);
  });

  it('signs in by keyboard alone', async () => {
    const { page } = await env.open();
    await waitForSignInScreen(page);
    const submit = page.getByRole('button', { name: tx('zh-CN', 'login.submit') });
    await eventually(() => submit.isEnabled()).toBe(true);
    // Tab from the top of the document to the e-mail field, then type through the form.
    const email = page.getByLabel(tx('zh-CN', 'login.email'), { exact: true });
    for (let i = 0; i < 10 && !(await email.evaluate((el) => el === document.activeElement)); i++) {
      await page.keyboard.press('Tab');
    }
    await page.keyboard.type(env.service.demo.email);
    await page.keyboard.press('Tab');
    await page.keyboard.type(env.service.demo.password);
    await page.keyboard.press('Enter');
    await waitForShell(page);
  });
});
