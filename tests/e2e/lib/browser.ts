import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { repoRoot, screenshotsDir } from './paths';

export const bridgeObjectName = '__QUORVEL_BRIDGE__';
export const linkInterceptorPath = resolve(repoRoot, 'native/bridge/link_interceptor.js');
export const refreshTokenKey = 'accel.desktop.refreshToken';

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

export interface BridgeCall {
  command: string;
  args: Record<string, unknown>;
  /** Address of the frame that made the call. */
  from: string;
}

/**
 * Node-side state of the fake native bridge. It lives outside the page, so secrets and
 * recorded calls survive reloads exactly as the real credential store does.
 */
export class FakeBridge {
  readonly secrets: Map<string, string>;
  readonly calls: BridgeCall[] = [];
  /** Commands that reject as an unreachable store or a failed shell would. */
  readonly failing = new Set<string>();

  constructor(secrets?: Record<string, string> | Map<string, string>) {
    this.secrets = secrets instanceof Map ? secrets : new Map(Object.entries(secrets ?? {}));
  }

  get openedUrls(): string[] {
    return this.calls.filter((c) => c.command === 'plugin:opener|open_url').map((c) => String(c.args.url));
  }

  get refreshToken(): string | undefined {
    return this.secrets.get(refreshTokenKey);
  }

  handle(command: string, args: Record<string, unknown>, from: string): unknown {
    this.calls.push({ command, args, from });
    if (this.failing.has(command)) throw new Error(`${command} failed`);
    switch (command) {
      case 'plugin:opener|open_url': {
        const url = String(args.url ?? '');
        const allowed = args.with === undefined && /^(mailto:|tel:|http:\/\/|https:\/\/)/.test(url);
        if (!allowed) throw new Error(`Not allowed to open url ${url}${args.with !== undefined ? ` with ${String(args.with)}` : ''}`);
        return null;
      }
      case 'secret_get':
        return this.secrets.get(String(args.key)) ?? null;
      case 'secret_set':
        this.secrets.set(String(args.key), String(args.value));
        return null;
      case 'secret_delete':
        this.secrets.delete(String(args.key));
        return null;
      case 'session_hold':
        return null;
      default:
        throw new Error(`Command ${command} not found`);
    }
  }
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
    scriptErrors: () =>
      consoleErrors.filter((t) => !/^Failed to load resource|net::ERR_|Access-Control|CORS/.test(t)),
    close: () => context.close(),
  };
}

/** Saves a screenshot under test-artifacts/screenshots/<name>.png. */
export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(screenshotsDir, { recursive: true });
  await page.screenshot({ path: join(screenshotsDir, `${name.replace(/[^\w.-]+/g, '-')}.png`) });
}
