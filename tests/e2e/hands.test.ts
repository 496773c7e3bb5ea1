import { describe, expect, it } from 'vitest';
import { dock, eventually, openTab, prefsOf, signIn, useClientEnv, tx, waitForShell, waitForSignInScreen } from './lib';

const L = 'zh-CN';

// What a new user does without thinking: double clicks, pasting, paying in the browser, starting offline.
describe('the client in real hands', () => {
  const env = useClientEnv();

  it('a double click acts on the page it was aimed at, and only once', async () => {
    const { page, bridge, pageErrors } = await env.open();
    await signIn(page, env.service.demo);
    const sw = page.locator('button.toggle');
    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.lineLabel') })
      .dblclick();
    await page.getByRole('heading', { name: tx(L, 'nodes.title') }).waitFor();
    await page.waitForTimeout(300);
    expect(await page.getByRole('heading', { name: tx(L, 'nodes.title') }).isVisible()).toBe(true);
    expect((await prefsOf(page)).nodeId ?? null).toBeNull();
    // The second press must not take focus to whatever the new page put under the pointer.
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe(tx(L, 'common.back'));

    await page
      .getByRole('radio')
      .filter({ hasText: tx(L, 'nodes.smart') })
      .dblclick();
    await sw.waitFor();
    await page.waitForTimeout(300);
    expect(await sw.getAttribute('data-state')).toBe('disconnected');

    await openTab(page, L, 'buy');
    const pay = page.getByRole('button', { name: /^去支付 / });
    await pay.dblclick();
    await page.waitForTimeout(300);
    expect(bridge.openedUrls).toHaveLength(1);
    expect(pageErrors).toEqual([]);
  });

  it('a code pasted with spaces signs in with all six digits', async () => {
    const { email } = await env.newUser();
    const { page } = await env.open();
    await waitForSignInScreen(page);
    await page.getByRole('tab', { name: tx(L, 'login.tabCode') }).click();
    await page.getByLabel(tx(L, 'login.email'), { exact: true }).fill(email);
    await page.getByRole('button', { name: tx(L, 'login.sendCode') }).click();
    await page
      .getByRole('alert')
      .filter({ hasText: tx(L, 'login.codeSent') })
      .waitFor();
    const code = await env.control.code(email);
    const field = page.getByLabel(tx(L, 'login.code'), { exact: true });
    await field.focus();
    await page.keyboard.insertText(` ${code} `);
    expect(await field.inputValue()).toBe(code);
    await page.getByRole('button', { name: tx(L, 'login.submit') }).click();
    await waitForShell(page);
  });

  it('access bought in the browser shows when the user comes back to the window', async () => {
    const user = await env.newUser();
    const { page, context, bridge } = await env.open();
    await signIn(page, user);
    const signedInAt = Date.now();
    await page.getByRole('button', { name: tx(L, 'home.noAccess') }).waitFor();
    await openTab(page, L, 'buy');
    await page.getByRole('button', { name: /^去支付 / }).click();
    await eventually(() => bridge.openedUrls.length).toBe(1);

    const browser = await context.newPage();
    await browser.goto(bridge.openedUrls[0]!);
    await browser.locator('input[name=email]').fill(user.email);
    await browser.locator('input[name=password]').fill(user.password);
    await browser.locator('#pay').click();
    await browser.waitForLoadState();
    expect(await page.getByText(tx(L, 'buy.current', { level: tx(L, 'home.free') })).count()).toBe(1);

    await page.waitForTimeout(Math.max(0, signedInAt + 11_000 - Date.now()));
    await page.bringToFront();
    await page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
    await eventually(() => page.getByText(new RegExp(`^${tx(L, 'buy.current', { level: 'PLUS' })} · `)).count()).toBe(
      1,
    );
    await openTab(page, L, 'accel');
    await page.locator('button.toggle').click();
    await eventually(() => page.locator('button.toggle').getAttribute('data-state')).toBe('connected');
  });

  it('a start without network recovers when the network returns', async () => {
    const { page, context } = await env.open({ navigate: false });
    // The interface's own files come from the app origin; only the service is out of reach.
    const api = `${env.apiBaseUrl}/**`;
    await context.route(api, (route) => route.abort('internetdisconnected'));
    await page.goto(env.app.origin + '/');
    await page.getByRole('alert').waitFor();
    const submit = page.getByRole('button', { name: tx(L, 'login.submit') });
    expect(await submit.isEnabled()).toBe(false);
    await context.unroute(api);
    // Headless Chromium's offline emulation raises no "online" event; the page gets the one a desktop would.
    await page.evaluate(() => dispatchEvent(new Event('online')));
    await eventually(() => submit.isEnabled()).toBe(true);
    expect(await page.getByRole('alert').count()).toBe(0);
  });

  it('a long address keeps the badge in view on Me and is shown whole on the account page', async () => {
    const email = `${'averyveryverylongname'.repeat(3)}@${'sub.'.repeat(5)}example.com`;
    await env.control.register(env.webBaseUrl, email, 'pass-word-1');
    const { page } = await env.open();
    await signIn(page, { email, password: 'pass-word-1' });
    await openTab(page, L, 'settings');
    const head = page.locator('button.hero');
    const badge = head.locator('.badge');
    const chevron = head.locator('svg').last();
    const [b, c] = [await badge.boundingBox(), await chevron.boundingBox()];
    expect(b!.x + b!.width).toBeLessThanOrEqual(c!.x);
    await head.click();
    const row = page.getByText(email, { exact: true });
    const shown = await row.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const frame = el.closest('.tile')!.getBoundingClientRect();
      return el.scrollWidth <= el.clientWidth && r.right <= frame.right && r.left >= frame.left;
    });
    expect(shown).toBe(true);
    expect(await dock(page).count()).toBe(0);
  });
});
