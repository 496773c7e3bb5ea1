import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { dock, signIn, useClientEnv, toast, tx, eventually } from './lib';

const L = 'zh-CN';

function connectSwitch(page: Page) {
  return page.locator('button.toggle[data-state]');
}

// The announced state; the elapsed time sits beside it, outside the live region.
function statusBlock(page: Page) {
  return page.locator('[role="status"]').filter({ hasText: /^(未启用|正在建立通道…|加速中|正在关闭…)$/ });
}

describe('connect tab', () => {
  const env = useClientEnv();

  it('claims the check-in once, with the toast, and then connects, counts and disconnects', async () => {
    const { page, pageErrors } = await env.open();
    await signIn(page, env.service.demo);
    const card = page
      .getByRole('button', { name: new RegExp(tx(L, 'home.checkin')) })
      .filter({ hasText: '今日签到可领' });
    await card.waitFor();
    await env.control.clearRequests();
    await card.click();
    const done = page.getByRole('button').filter({ hasText: tx(L, 'home.checkinDone') });
    await done.waitFor();
    expect(await done.isDisabled()).toBe(true);
    const posts = (await env.control.requests()).filter((r) => r.path === '/checkin' && r.method === 'POST');
    expect(posts).toHaveLength(1);
    // The toast carries the minutes of the POST answer.
    await eventually(() => toast(page).textContent()).toMatch(/^签到成功，\+\d+ 分钟$/);
    // The user record is fetched again so access and expiry catch up.
    await eventually(async () =>
      (await env.control.requests()).some((r) => r.method === 'GET' && r.path === '/me'),
    ).toBe(true);
    expect(await page.getByRole('button', { name: tx(L, 'home.noAccess') }).count()).toBe(0);

    // Coming back to the tab loads the state again and it stays claimed.
    await dock(page)
      .getByRole('button', { name: tx(L, 'tabs.buy') })
      .click();
    await dock(page)
      .getByRole('button', { name: tx(L, 'tabs.accel') })
      .click();
    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.checkinDone') })
      .waitFor();

    const sw = connectSwitch(page);
    expect(await sw.getAttribute('aria-label')).toBe(tx(L, 'home.power'));
    expect(await sw.getAttribute('aria-pressed')).toBe('false');
    const chips = page.locator('.hm-chips');
    expect((await chips.innerText()).replace(/\s+/g, ' ').trim()).toBe('0 B/s 0 B/s 0 B');
    await sw.click();
    await eventually(() => sw.getAttribute('data-state')).toBe('connected');
    expect(await sw.getAttribute('aria-pressed')).toBe('true');
    expect(await sw.getAttribute('aria-label')).toBe(tx(L, 'home.power'));
    // Elapsed time starts at zero and counts up; the smart pick's line shows on the card.
    expect(await statusBlock(page).textContent()).toBe(tx(L, 'home.connected'));
    const time = page.locator('.hm-time');
    await eventually(() => time.textContent()).toMatch(/^00:00:0[1-9]( · \d+ ms)?$/);
    await page.getByRole('button').filter({ hasText: 'Hong Kong 01' }).waitFor();
    await eventually(async () => (await chips.innerText()).replace(/\s+/g, ' ').trim()).not.toBe('0 B/s 0 B/s 0 B');

    await sw.click();
    await eventually(() => sw.getAttribute('data-state')).toBe('disconnected');
    expect(await time.textContent()).toBe('');
    expect((await chips.innerText()).replace(/\s+/g, ' ').trim()).toBe('0 B/s 0 B/s 0 B');
    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.smartLine') })
      .waitFor();
    expect(pageErrors).toEqual([]);
  });

  it('picks a free line at once and gates a PLUS line, leading to the plans', async () => {
    const { page, pageErrors } = await env.open();
    await signIn(page, env.service.demo);
    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.lineLabel') })
      .click();
    await page.getByRole('heading', { name: tx(L, 'nodes.title') }).waitFor();
    expect(await dock(page).count()).toBe(0);

    const region = page.getByRole('tablist', { name: tx(L, 'nodes.region') });
    // The pills must be readable, not squeezed by the scrolling list below them.
    for (const tab of await region.getByRole('tab').all()) {
      const box = await tab.boundingBox();
      expect(box?.height ?? 0, await tab.innerText()).toBeGreaterThanOrEqual(24);
    }
    await region.getByRole('tab', { name: tx(L, 'nodes.america') }).click();
    const rows = page
      .getByRole('radio')
      .filter({ hasText: /(Hong Kong|Singapore|Tokyo|Los Angeles|New York|Frankfurt) 0\d/ });
    await eventually(() =>
      rows.allInnerTexts().then((ts) => ts.map((t) => /[A-Z][a-z]+(?: [A-Z][a-z]+)? 0\d/.exec(t)?.[0])),
    ).toEqual(['Los Angeles 01', 'New York 01']);
    expect(
      await page
        .getByRole('radio')
        .filter({ hasText: tx(L, 'nodes.smart') })
        .count(),
    ).toBe(1);
    await region.getByRole('tab', { name: tx(L, 'nodes.all') }).click();

    // A PLUS-only line opens the gate; cancel leaves the picker as it was.
    await page.getByRole('radio').filter({ hasText: 'Tokyo 01' }).click();
    const dialog = page.getByRole('dialog', { name: tx(L, 'nodes.vipTitle') });
    await dialog.waitFor();
    expect(await dialog.getAttribute('aria-modal')).toBe('true');
    await dialog.getByRole('button', { name: tx(L, 'nodes.cancel') }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: tx(L, 'nodes.title') }).waitFor();

    await page.getByRole('radio').filter({ hasText: 'Singapore 01' }).click();
    await dock(page).waitFor();
    await page.getByRole('button').filter({ hasText: 'Singapore 01' }).waitFor();
    const prefs = await page.evaluate(
      () => JSON.parse(localStorage.getItem('accel.desktop.prefs') ?? '{}') as { nodeId?: string },
    );
    expect(prefs.nodeId).toBe('sg-1');

    await page.getByRole('button').filter({ hasText: 'Singapore 01' }).click();
    await page.getByRole('radio').filter({ hasText: 'Frankfurt 01' }).click();
    await page
      .getByRole('dialog')
      .getByRole('button', { name: tx(L, 'nodes.goBuy') })
      .click();
    await page.getByRole('radiogroup', { name: tx(L, 'buy.plans') }).waitFor();
    const buy = dock(page).getByRole('button', { name: tx(L, 'tabs.buy') });
    expect(await buy.getAttribute('aria-current')).toBe('page');
    expect(pageErrors).toEqual([]);
  });
});
