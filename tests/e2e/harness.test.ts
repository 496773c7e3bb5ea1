import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { buildUi, launchBrowser, newClientPage, serveDist, type Served } from './lib';

// The harness itself: the served build runs under the shell's policy and gets the bridge.
describe('harness', () => {
  let browser: Browser;
  let app: Served;

  beforeAll(async () => {
    const dir = buildUi({ apiBaseUrl: 'http://127.0.0.1:9/api/v1', webBaseUrl: 'http://127.0.0.1:9' });
    app = await serveDist(dir);
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await app?.close();
  });

  it('serves the document with the policy and falls back to it for unknown paths', async () => {
    const root = await fetch(`${app.origin}/`);
    const csp = root.headers.get('content-security-policy') ?? '';
    expect(csp).toMatch(/script-src 'self' 'sha256-[A-Za-z0-9+/]+=*'/);
    expect(csp).toContain("connect-src 'self' http://127.0.0.1:3001");
    const html = await root.text();
    const fallback = await fetch(`${app.origin}/assets/`);
    expect(await fallback.text()).toBe(html);
    const script = /src="([^"]+\.js)"/.exec(html)?.[1];
    const js = await fetch(`${app.origin}${script}`);
    expect(js.headers.get('content-type')).toMatch(/javascript/);
    expect(js.headers.get('content-security-policy')).toBeNull();
  });

  it('runs the interface with the bridge object installed and blocks inline script', async () => {
    const client = await newClientPage(browser, { origin: app.origin, secrets: { k: 'v' } });
    const { page } = client;
    await page.waitForFunction(() => (document.getElementById('root')?.childElementCount ?? 0) > 0);
    const got = await page.evaluate(() =>
      (
        window as unknown as { __QUORVEL_BRIDGE__: { invoke(c: string, a: object): Promise<unknown> } }
      ).__QUORVEL_BRIDGE__.invoke('secret_get', { key: 'k' }),
    );
    expect(got).toBe('v');
    const inlineRan = await page.evaluate(() => {
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.body.append(s);
      return (window as unknown as { __inlineRan?: boolean }).__inlineRan === true;
    });
    expect(inlineRan).toBe(false);
    await page.reload();
    await page.evaluate(() =>
      (
        window as unknown as { __QUORVEL_BRIDGE__: { invoke(c: string, a: object): Promise<unknown> } }
      ).__QUORVEL_BRIDGE__.invoke('secret_set', { key: 'k', value: 'w' }),
    );
    expect(client.bridge.secrets.get('k')).toBe('w');
    expect(client.pageErrors).toEqual([]);
    await client.close();
  });
});
