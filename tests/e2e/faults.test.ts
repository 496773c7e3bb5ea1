import { describe, expect, it } from 'vitest';
import {
  eventually,
  fillPasswordForm,
  openTab,
  signIn,
  useClientEnv,
  toast,
  tx,
  waitForShell,
  waitForSignInScreen,
  type ClientPage,
  type Fault,
} from './lib';

const L = 'zh-CN';
const MSG = '服务暂时不可用（测试）';

/** How a call can go wrong, and what a screen should make of it. */
interface Kind {
  name: string;
  /** Faults to inject; "refused" makes the browser's connection attempt fail outright. */
  faults: (path: string, method: string) => (Fault | 'refused')[];
  /** The text the screen shows: the service message, the reason phrase, or 'fallback' for the screen's own. */
  shows: string;
  /** For calls under renewal: whether the session survives and the call ends in success. */
  renewed?: 'ok' | 'signedOut';
  /** For the start-up renewal: whether the stored token is kept. */
  keepsToken: boolean;
}

const kinds: Kind[] = [
  { name: 'connection refused', faults: () => ['refused'], shows: 'fallback', keepsToken: true },
  // The client has no time limit of its own; a long silence that ends in a dropped connection stands for it.
  // Left in place until cleared, since the browser itself retries a request whose connection dropped.
  {
    name: 'no answer, then dropped',
    faults: (path, method) => [{ method, path, delayMs: 800, drop: true }],
    shows: 'fallback',
    keepsToken: true,
  },
  {
    name: '500',
    faults: (path, method) => [{ method, path, status: 500, code: 5000, message: MSG, times: 1 }],
    shows: MSG,
    keepsToken: true,
  },
  {
    name: '503',
    faults: (path, method) => [{ method, path, status: 503, code: 5003, message: MSG, times: 1 }],
    shows: MSG,
    keepsToken: true,
  },
  {
    name: 'non-JSON failure body',
    faults: (path, method) => [{ method, path, status: 502, rawBody: '<html>upstream</html>', times: 1 }],
    shows: 'Bad Gateway',
    keepsToken: true,
  },
  {
    name: 'non-JSON success body',
    faults: (path, method) => [{ method, path, status: 200, rawBody: '<html>ok</html>', times: 1 }],
    shows: 'fallback',
    keepsToken: true,
  },
  {
    name: 'empty message',
    faults: (path, method) => [{ method, path, status: 400, code: 1002, message: '', times: 1 }],
    shows: 'fallback',
    keepsToken: false,
  },
  {
    name: '1011',
    faults: (path, method) => [{ method, path, status: 429, code: 1011, message: MSG, times: 1 }],
    shows: MSG,
    keepsToken: true,
  },
  {
    name: '401 + 1005 on the call',
    faults: (path, method) => [{ method, path, status: 401, code: 1005, message: MSG, times: 1 }],
    shows: MSG,
    renewed: 'ok',
    keepsToken: false,
  },
  {
    name: '401 + 1005 on the call and on the renewal',
    faults: (path, method) => [
      { method, path, status: 401, code: 1005, message: MSG, times: 1 },
      { method: 'POST', path: '/auth/refresh', status: 401, code: 1005, message: 'refresh refused', times: 1 },
    ],
    shows: MSG,
    renewed: 'signedOut',
    keepsToken: false,
  },
];

describe('service faults as the user meets them', () => {
  const env = useClientEnv();

  async function inject(client: ClientPage, kind: Kind, path: string, method: string) {
    await env.control.clearFaults();
    await client.page.unrouteAll();
    for (const f of kind.faults(path, method)) {
      if (f === 'refused') {
        await client.page.route(
          (url) => url.href === env.apiBaseUrl + path,
          (route) => (route.request().method() === method ? route.abort('connectionrefused') : route.fallback()),
        );
      } else {
        await env.control.fault(f);
      }
    }
  }

  const expected = (kind: Kind, fallback: string) => (kind.shows === 'fallback' ? fallback : kind.shows);

  async function clean(client: ClientPage) {
    await env.control.clearFaults();
    await client.page.unrouteAll();
    expect(client.pageErrors.map(String)).toEqual([]);
  }

  it.each(kinds.filter((k) => !k.renewed || k.renewed === 'ok'))('sign-in: $name', async (kind) => {
    const client = await env.open();
    const { page, bridge } = client;
    await waitForSignInScreen(page);
    await inject(client, kind, '/auth/login', 'POST');
    await fillPasswordForm(page, env.service.demo);
    await page.getByRole('button', { name: tx(L, 'login.submit') }).click();
    const alert = page.getByRole('alert');
    await eventually(() => alert.textContent()).toBe(expected(kind, tx(L, 'common.networkError')));
    expect(await page.getByRole('button', { name: tx(L, 'login.submit') }).isEnabled()).toBe(true);
    expect(bridge.refreshToken).toBeUndefined();
    await clean(client);
  });

  it.each(kinds.filter((k) => !k.renewed || k.renewed === 'ok'))('configuration: $name', async (kind) => {
    const client = await env.open({ navigate: false });
    const { page } = client;
    await inject(client, kind, '/auth/config', 'GET');
    await page.goto(`${env.app.origin}/`);
    const alert = page.getByRole('alert');
    await eventually(() => alert.textContent()).toBe(expected(kind, tx(L, 'common.networkError')));
    // No tabs, password mode, and a submit button that is disabled but not busy.
    const submit = page.getByRole('button', { name: tx(L, 'login.submit') });
    expect(await submit.isDisabled()).toBe(true);
    expect(await page.getByRole('tab').count()).toBe(0);
    await clean(client);
  });

  it.each(kinds.filter((k) => !k.renewed || k.renewed === 'ok'))('plans: $name', async (kind) => {
    const client = await env.open();
    const { page } = client;
    await signIn(page, env.service.demo);
    await inject(client, kind, '/plans', 'GET');
    await openTab(page, L, 'buy');
    const alert = page.getByRole('alert');
    await eventually(() => alert.textContent()).toBe(expected(kind, tx(L, 'buy.loadFailed')));
    expect(await page.getByRole('radio').count()).toBe(0);
    const pay = page.getByRole('button', { name: tx(L, 'common.loading') });
    expect(await pay.isDisabled()).toBe(true);
    // The plans are not renewed for: a 1005 here stays an ordinary failure and the user stays in.
    await waitForShell(page);
    await clean(client);
  });

  it.each(kinds.filter((k) => k.renewed !== 'ok'))('start-up restore: $name', async (kind) => {
    const client = await env.open();
    const { page, bridge } = client;
    await signIn(page, env.service.demo);
    await eventually(() => bridge.refreshToken).toBeTruthy();
    const token = bridge.refreshToken;
    await inject(client, { ...kind, faults: (p, m) => kind.faults(p, m).slice(0, 1) }, '/auth/refresh', 'POST');
    await page.reload();
    await waitForSignInScreen(page);
    if (kind.keepsToken) expect(bridge.refreshToken).toBe(token);
    else await eventually(() => bridge.refreshToken).toBeUndefined();
    await clean(client);
  });

  /** Signs a fresh account in and returns on the connect tab with the check-in card known. */
  async function freshUserOnHome(): Promise<ClientPage> {
    const client = await env.open();
    await signIn(client.page, await env.newUser());
    await client.page.getByRole('button').filter({ hasText: '今日签到可领' }).waitFor();
    return client;
  }

  async function expectSignedOut(client: ClientPage) {
    await waitForSignInScreen(client.page);
    await eventually(() => client.bridge.refreshToken).toBeUndefined();
  }

  it.each(kinds)('check-in load: $name', async (kind) => {
    const client = await freshUserOnHome();
    const { page } = client;
    await openTab(page, L, 'buy');
    await inject(client, kind, '/checkin', 'GET');
    const settled = page.waitForEvent('requestfailed', (r) => r.url().endsWith('/checkin')).catch(() => undefined);
    const answered = page.waitForEvent('requestfinished', (r) => r.url().endsWith('/checkin') && r.method() === 'GET');
    await openTab(page, L, 'accel');
    if (kind.renewed === 'signedOut') return void (await expectSignedOut(client), await clean(client));
    if (kind.renewed === 'ok') {
      await page.getByRole('button').filter({ hasText: '今日签到可领' }).waitFor();
    } else {
      await Promise.race([settled, answered]);
      // The card stays hidden, and nothing else changes.
      await page.getByText(tx(L, 'home.demo')).waitFor();
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))));
      expect(await page.getByRole('button').filter({ hasText: '今日签到可领' }).count()).toBe(0);
      expect(await toast(page).textContent()).toBe('');
    }
    await clean(client);
  });

  it.each(kinds)('check-in claim: $name', async (kind) => {
    const client = await freshUserOnHome();
    const { page } = client;
    await inject(client, kind, '/checkin', 'POST');
    const card = page.getByRole('button').filter({ hasText: '今日签到可领' });
    await card.click();
    if (kind.renewed === 'signedOut') return void (await expectSignedOut(client), await clean(client));
    if (kind.renewed === 'ok') {
      await page
        .getByRole('button')
        .filter({ hasText: tx(L, 'home.checkinDone') })
        .waitFor();
      await eventually(() => toast(page).textContent()).toMatch(/^签到成功/);
    } else {
      await eventually(() => toast(page).textContent()).toBe(expected(kind, tx(L, 'common.networkError')));
      // The card stays as it was and can be tapped again.
      await eventually(() => card.isEnabled()).toBe(true);
    }
    await clean(client);
  });

  it.each(kinds)('user record after a claim: $name', async (kind) => {
    const client = await freshUserOnHome();
    const { page } = client;
    await inject(client, kind, '/me', 'GET');
    await page.getByRole('button').filter({ hasText: '今日签到可领' }).click();
    if (kind.renewed === 'signedOut') return void (await expectSignedOut(client), await clean(client));
    // The claim itself went through either way.
    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.checkinDone') })
      .waitFor();
    if (kind.renewed === 'ok') {
      await eventually(() => toast(page).textContent()).toMatch(/^签到成功/);
      await eventually(() => page.getByRole('button', { name: tx(L, 'home.noAccess') }).count()).toBe(0);
    } else {
      // The error toast takes the success toast's place.
      await eventually(() => toast(page).textContent()).toBe(expected(kind, tx(L, 'common.networkError')));
    }
    await clean(client);
  });
});
