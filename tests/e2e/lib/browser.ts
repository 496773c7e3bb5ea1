import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { FakeBridge } from '../../ui/fakeBridge';
import { repoRoot, screenshotsDir } from './paths';

export { FakeBridge, refreshTokenKey, type BridgeCall } from '../../ui/fakeBridge';

export const bridgeObjectName = '__QUORVEL_BRIDGE__';
export const linkInterceptorPath = resolve(repoRoot, 'native/bridge/link_interceptor.js');

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Page side of the fake: the same object shape the native shell installs, relaying to node.
const bridgeInitScript = `(() => {
  const relay = window.__quorvelTestRelay;
  Object.defineProperty(window, ${JSON.stringify(bridgeObjectName)}, {
    value: Object.freeze({
      invoke(command, args, options) {
        return relay(command, JSON.parse(JSON.stringify(args ?? {})));
      },
    }),
    configurable: false,
    writable: false,
  });
})();`;

export interface ClientPageOptions {
  origin: string;
  locale?: string;
  colorScheme?: 'light' | 'dark';
  reducedMotion?: 'reduce' | 'no-preference';
  secrets?: Record<string, string> | Map<string, string>;
  /** Share one bridge between pages, e.g. to act as a restart of the client. */
  bridge?: FakeBridge;
  /** Set to false to load the page as an ordinary browser would, with no bridge object. */
  withBridge?: boolean;
  grantClipboard?: boolean;
  /** Whether the first load is done here (default) or left to the test. */
  navigate?: boolean;
}

export interface ClientPage {
  page: Page;
  context: BrowserContext;
  bridge: FakeBridge;
  /** Uncaught errors and unhandled promise rejections of the page. */
  pageErrors: Error[];
  consoleErrors: string[];
  /** Console errors other than the browser's own notes about failed network loads. */
  scriptErrors(): string[];
  close(): Promise<void>;
}

export function linkInterceptorSource(): string | undefined {
  return existsSync(linkInterceptorPath) ? readFileSync(linkInterceptorPath, 'utf8') : undefined;
}

export async function newClientPage(browser: Browser, opts: ClientPageOptions): Promise<ClientPage> {
  const context = await browser.newContext({
    viewport: { width: 390, height: 690 },
    locale: opts.locale ?? 'zh-CN',
    colorScheme: opts.colorScheme ?? 'light',
    reducedMotion: opts.reducedMotion ?? 'no-preference',
  });
  if (opts.grantClipboard) {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: opts.origin });
  }
  const bridge = opts.bridge ?? new FakeBridge(opts.secrets);
  if (opts.withBridge !== false) {
    await context.exposeBinding('__quorvelTestRelay', ({ frame }, command: string, args: Record<string, unknown>) => {
      const from = frame.url();
      // Mirrors the native permission check: only documents of the app origin may call.
      if (new URL(from).origin !== opts.origin) throw new Error(`Command ${command} not allowed by ACL`);
      return bridge.handle(command, args, from);
    });
    await context.addInitScript({ content: bridgeInitScript });
  }
  const interceptor = linkInterceptorSource();
  if (interceptor) await context.addInitScript({ content: interceptor });

  const page = await context.newPage();
  // Fail fast inside the 60 s test budget, with room for the report.
  page.setDefaultTimeout(15_000);
  const pageErrors: Error[] = [];
  const consoleErrors: string[] = [];
  page.on('pageerror', (e) => pageErrors.push(e));
  page.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push(m.text());
  });
  if (opts.navigate !== false) await page.goto(`${opts.origin}/`);
  return {
    page,
    context,
    bridge,
    pageErrors,
    consoleErrors,
    scriptErrors: () => consoleErrors.filter((t) => !/^Failed to load resource|net::ERR_|Access-Control|CORS/.test(t)),
    close: () => context.close(),
  };
}

/** Saves a screenshot under test-artifacts/screenshots/<name>.png. */
export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(screenshotsDir, { recursive: true });
  await page.screenshot({ path: join(screenshotsDir, `${name.replace(/[^\w.-]+/g, '-')}.png`) });
}
