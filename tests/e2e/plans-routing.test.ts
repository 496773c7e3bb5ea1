import { describe, expect, it } from 'vitest';
import { dock, openTab, prefsOf, signIn, useClientEnv, tx, eventually } from './lib';

const L = 'zh-CN';

describe('plans and routing', () => {
  const env = useClientEnv();

  it('preselects the best plan, shows savings and hands the pay address to the browser', async () => {
    const { page, bridge, pageErrors } = await env.open();
    await signIn(page, env.service.demo);
    await openTab(page, L, 'buy');
    const group = page.getByRole('radiogroup', { name: tx(L, 'buy.plans') });
    const radios = group.getByRole('radio');
    await eventually(() => radios.count()).toBe(3);
    // Monthly 30.00, 25.00 and 20.00 CNY: savings 0 (not shown), 17 and 33 percent.
    const texts = (await radios.allInnerTexts()).map((s) => s.replace(/\s+/g, ' '));
    expect(texts[0]).toContain(tx(L, 'buy.months', { n: 1 }));
    expect(texts[0]).not.toMatch(/省/);
    expect(texts[1]).toContain(tx(L, 'buy.save', { n: 17 }));
    expect(texts[2]).toContain(tx(L, 'buy.save', { n: 33 }));
    expect(texts.filter((s) => s.includes(tx(L, 'buy.best')))).toHaveLength(1);
    expect(texts[2]).toContain(tx(L, 'buy.best'));
    expect(await radios.nth(2).getAttribute('aria-checked')).toBe('true');
    await page.getByText(tx(L, 'buy.newExpiry')).waitFor();

    await radios.nth(0).click();
    expect(await radios.nth(0).getAttribute('aria-checked')).toBe('true');
    expect(await radios.nth(2).getAttribute('aria-checked')).toBe('false');
    await page.getByRole('button', { name: /^去支付 / }).click();
    await eventually(() => bridge.openedUrls).toEqual([`${env.webBaseUrl}/zh-CN/app/buy?plan=m1-cny`]);
    expect(pageErrors).toEqual([]);
  });

  it('validates and stores the SOCKS5 port and copies the address', async () => {
    const { page, pageErrors } = await env.open({ grantClipboard: true });
    await signIn(page, env.service.demo);
    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.routeSettings') })
      .click();
    await page.getByRole('heading', { name: tx(L, 'route.title') }).waitFor();
    expect(await page.locator('#port').count()).toBe(0);
    await page
      .getByRole('switch', { name: tx(L, 'route.socks') })
      .or(page.getByRole('checkbox', { name: tx(L, 'route.socks') }))
      .click();
    const port = page.locator('#port');
    expect(await port.inputValue()).toBe('10808');
    const copy = page.getByRole('button', { name: tx(L, 'route.copy') });
    await copy.click();
    await page.getByRole('button', { name: tx(L, 'route.copied') }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('127.0.0.1:10808');

    const cases: [string, boolean, number][] = [
      ['1023', false, 10808],
      ['65536', false, 10808],
      ['', false, 10808],
      ['abc', false, 10808],
      ['1024', true, 1024],
      ['65535', true, 65535],
      [' 2000 ', true, 2000],
      ['08080', true, 8080],
    ];
    let stored = 10808;
    for (const [text, valid, expectStored] of cases) {
      await port.fill(text);
      stored = valid ? expectStored : stored;
      expect(await port.getAttribute('aria-invalid'), text).toBe(valid ? 'false' : 'true');
      const alert = page.getByRole('alert').filter({ hasText: tx(L, 'route.portInvalid') });
      expect(await alert.count(), text).toBe(valid ? 0 : 1);
      expect((await prefsOf(page)).socksPort, text).toBe(stored);
    }
    expect(await port.inputValue()).toBe('08080');
    await page.waitForFunction(() =>
      [...document.querySelectorAll('button')].some((b) => b.textContent === '复制地址'),
    );
    await page.getByRole('button', { name: tx(L, 'route.copy') }).click();
    await eventually(() => page.evaluate(() => navigator.clipboard.readText())).toBe('127.0.0.1:8080');

    // An invalid text disables copying and is not stored; reopening shows the last valid port.
    await port.fill('70000');
    expect(
      await page
        .getByRole('button', { name: new RegExp(`${tx(L, 'route.copy')}|${tx(L, 'route.copied')}`) })
        .isDisabled(),
    ).toBe(true);
    await page.getByRole('button', { name: tx(L, 'common.back') }).click();
    await dock(page).waitFor();
    await page
      .getByRole('button')
      .filter({ hasText: tx(L, 'home.routeSettings') })
      .click();
    expect(await page.locator('#port').inputValue()).toBe('8080');
    expect(pageErrors).toEqual([]);
  });
});
