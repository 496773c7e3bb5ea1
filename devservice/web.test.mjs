import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chromium } from 'playwright-core';
import { startDevService } from './index.mjs';

/** @type {Awaited<ReturnType<typeof startDevService>>} */
let svc;
let clock = Date.UTC(2026, 4, 1, 4, 0, 0);

beforeAll(async () => {
  svc = await startDevService({ port: 0, webPort: 0, memory: true, faults: true, quiet: true, now: () => clock });
});
afterAll(() => svc.close());

/** @param {string} path @param {Record<string, string>} fields @param {string} [origin] */
async function post(path, fields, origin = svc.webBaseUrl) {
  const res = await fetch(svc.webBaseUrl + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Origin: origin },
    body: new URLSearchParams(fields),
  });
  return { status: res.status, html: await res.text() };
}

/** @param {string} email @param {string} password */
async function apiLogin(email, password) {
  const res = await fetch(svc.apiBaseUrl + '/auth/login', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password }),
  });
  return res.json();
}

/** @param {string} token */
async function me(token) {
  const res = await fetch(svc.apiBaseUrl + '/me', { headers: { Authorization: `Bearer ${token}` } });
  return (await res.json()).data;
}

describe('member centre', () => {
  it('serves every linked page in each locale and nothing for an unknown locale', async () => {
    for (const locale of ['zh-CN', 'zh-TW', 'en']) {
      for (const page of [
        'app/register',
        'app/forgot',
        'app/orders',
        'app/settings',
        'app/invite',
        'app/tickets',
        'help',
        'app/buy?plan=m1-cny',
      ]) {
        const res = await fetch(`${svc.webBaseUrl}/${locale}/${page}`);
        expect(res.status, `${locale}/${page}`).toBe(200);
        expect(await res.text()).toContain(`<html lang="${locale}">`);
      }
    }
    expect((await fetch(`${svc.webBaseUrl}/fr/app/register`)).status).toBe(404);
  });

  it('registers an account that can sign in; a taken address keeps the typed e-mail, escaped', async () => {
    const made = await post('/en/app/register', {
      email: 'New@Example.com',
      password: 'secret1',
      password2: 'secret1',
    });
    expect(made.html).toContain('Account created');
    expect((await apiLogin('new@example.com', 'secret1')).code).toBe(0);

    const again = await post('/en/app/register', {
      email: 'new@example.com',
      password: 'secret1',
      password2: 'secret1',
    });
    expect(again.html).toContain('This email is already registered.');

    const hostile = await post('/en/app/register', {
      email: '"><script>x</script>@a.io',
      password: 'secret1',
      password2: 'other12',
    });
    expect(hostile.html).toContain('The passwords do not match.');
    expect(hostile.html).not.toContain('<script>x');
    expect(hostile.html).toContain('&quot;&gt;&lt;script&gt;');
  });

  it('cuts off a form over 16 KiB without creating the account', async () => {
    await expect(
      post('/en/app/register', { email: 'big@example.com', password: 'secret1', password2: 'x'.repeat(20 * 1024) }),
    ).rejects.toThrow();
    expect((await apiLogin('big@example.com', 'secret1')).code).toBe(1002);
  });

  it('refuses a form posted from another origin', async () => {
    const r = await post(
      '/en/app/register',
      { email: 'csrf@example.com', password: 'secret1', password2: 'secret1' },
      'http://evil.example',
    );
    expect(r.status).toBe(403);
    expect((await apiLogin('csrf@example.com', 'secret1')).code).toBe(1002);
  });

  it('pays for a plan after signing in on the page, adding its days as PLUS time', async () => {
    const page = await (await fetch(`${svc.webBaseUrl}/zh-CN/app/buy?plan=m3-cny`)).text();
    expect(page).toContain('3 个月');
    expect(page).toContain('id="pay"');

    const wrong = await post('/zh-CN/app/buy?plan=m3-cny', { plan: 'm3-cny', email: svc.demo.email, password: 'bad' });
    expect(wrong.html).toContain('邮箱或密码错误');
    const { data: session } = await apiLogin(svc.demo.email, svc.demo.password);
    expect((await me(session.accessToken)).isVip).toBe(false);

    const paid = await post('/zh-CN/app/buy?plan=m3-cny', {
      plan: 'm3-cny',
      email: svc.demo.email,
      password: svc.demo.password,
    });
    expect(paid.html).toContain('支付成功');
    const plus = await me(session.accessToken);
    expect(plus).toMatchObject({ isVip: true, hasAccess: true });
    expect(Date.parse(plus.vipExpiresAt)).toBe(clock + 90 * 86_400_000);

    // A second purchase extends the running membership rather than restarting it.
    clock += 86_400_000;
    await post('/en/app/buy?plan=m1-usd', { plan: 'm1-usd', email: svc.demo.email, password: svc.demo.password });
    const { data: later } = await apiLogin(svc.demo.email, svc.demo.password);
    expect(Date.parse((await me(later.accessToken)).vipExpiresAt)).toBe(clock - 86_400_000 + 120 * 86_400_000);

    const orders = await post('/en/app/orders', { email: svc.demo.email, password: svc.demo.password });
    expect(orders.html).toContain('m3-cny');
    expect(orders.html).toContain('m1-usd');
  });

  it('shows an unknown plan as such', async () => {
    expect(await (await fetch(`${svc.webBaseUrl}/en/app/buy?plan=nope`)).text()).toContain('No such plan.');
  });

  it('resets a forgotten password with a mailed code and ends remembered sessions', async () => {
    await post('/en/app/register', { email: 'lost@example.com', password: 'before1', password2: 'before1' });
    const { data: old } = await apiLogin('lost@example.com', 'before1');

    const sent = await post('/en/app/forgot', { action: 'send', email: 'lost@example.com' });
    expect(sent.html).toContain('Code sent');
    const { code } = await (await fetch(`http://127.0.0.1:${svc.port}/__test/code?email=lost@example.com`)).json();

    const bad = await post('/en/app/forgot', {
      action: 'reset',
      email: 'lost@example.com',
      code: code === '000000' ? '111111' : '000000',
      password: 'after12',
    });
    expect(bad.html).toContain('The code is wrong or has expired.');
    const done = await post('/en/app/forgot', {
      action: 'reset',
      email: 'lost@example.com',
      code,
      password: 'after12',
    });
    expect(done.html).toContain('Your password has been reset.');

    expect((await apiLogin('lost@example.com', 'before1')).code).toBe(1002);
    expect((await apiLogin('lost@example.com', 'after12')).code).toBe(0);
    const renew = await fetch(svc.apiBaseUrl + '/auth/refresh', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refreshToken: old.refreshToken }),
    });
    expect([renew.status, (await renew.json()).code]).toEqual([401, 1005]);
  });
});

describe('member centre in a real browser', () => {
  it('completes the purchase loop through the pay button', async () => {
    const browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu'],
    });
    try {
      await post('/en/app/register', { email: 'browser@example.com', password: 'browse1', password2: 'browse1' });
      const page = await browser.newPage();
      await page.goto(`${svc.webBaseUrl}/en/app/buy?plan=m12-usd`);
      await page.getByLabel('Email').fill('browser@example.com');
      await page.getByLabel('Password').fill('browse1');
      await page.getByRole('button', { name: 'Pay' }).click();
      await page.getByRole('status').filter({ hasText: 'Paid.' }).waitFor();

      const { data } = await apiLogin('browser@example.com', 'browse1');
      expect(await me(data.accessToken)).toMatchObject({ isVip: true, hasAccess: true });
    } finally {
      await browser.close();
    }
  }, 60_000);
});
