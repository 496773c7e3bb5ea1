// A stand-in for the Windows shell around the page: the app origin served the way the host's
// request filter serves it, the host's page scripts added the way the host adds them, and a
// `chrome.webview` whose other end speaks the host's message framing to a FakeBridge.
// The framing lives in `hostFraming` only: change it there when the host's changes.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';
import type { Browser, BrowserContext, Frame, Page } from 'playwright-core';
import { FakeBridge, linkInterceptorSource } from './browser';
import { repoRoot } from './paths';
import { contentSecurityPolicy } from './serve';

/** The Windows build's app origin (native/platform/windows/app_origin_win.cpp). */
export const windowsAppOrigin = 'http://quorvel.localhost';
export const windowsPageScriptPath = resolve(repoRoot, 'native/platform/windows/bridge_page_win.js');

export type HostReply = { ok: true; result: unknown } | { ok: false; error: string };
/** A call as the host reads it: the page's tag for its document (when it sends one), the id, the JSON. */
export interface FramedCall {
  doc?: string;
  id: number;
  body: string;
}

/** What crosses `chrome.webview` in each direction, as webview2_host_win.cpp writes and reads it. */
export const hostFraming = {
  /**
   * A call the page posted: "<document>:<id>:<json>" (the document tag 1 to 64 letters and digits),
   * or, from a page script that names no document, "<id>:<json>"; the id is 1 to 15 decimal
   * digits. Anything else the host drops unanswered (null), as it does any message that is not a
   * string. The JSON always starts with "{", so the two forms cannot be taken for each other.
   */
  parseCall(message: unknown): FramedCall | null {
    if (typeof message !== 'string') return null;
    const tagged = /^([0-9A-Za-z]{1,64}):([0-9]{1,15}):/.exec(message);
    if (tagged) return { doc: tagged[1]!, id: Number(tagged[2]), body: message.slice(tagged[0].length) };
    const plain = /^([0-9]{1,15}):/.exec(message);
    if (plain) return { id: Number(plain[1]), body: message.slice(plain[0].length) };
    return null;
  },
  /** The JSON the host posts back (PostWebMessageAsJson): the page sees it parsed as event.data. */
  reply(call: { doc?: string; id: number }, outcome: HostReply): Record<string, unknown> {
    const head = call.doc === undefined ? { id: call.id } : { doc: call.doc, id: call.id };
    return outcome.ok
      ? { ...head, ok: true, result: outcome.result ?? null }
      : { ...head, ok: false, error: outcome.error };
  },
  /** The guard the host wraps around each page script (AddScriptToExecuteOnDocumentCreated). */
  guarded(script: string): string {
    return `if (location.origin === '${windowsAppOrigin}') {\n${script}\n}`;
  },
};

/** The dispatcher's answer to a message body, as native/bridge/dispatcher.cpp gives it. */
function dispatch(bridge: FakeBridge, body: string, from: string): HostReply {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return { ok: false, error: 'Bridge message is not valid JSON' };
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    return { ok: false, error: 'Bridge message must be a JSON object' };
  }
  const { cmd, args } = parsed as { cmd?: unknown; args?: unknown };
  if (typeof cmd !== 'string') return { ok: false, error: 'Bridge message names no command' };
  const a = args === undefined ? {} : args;
  if (typeof a !== 'object' || a === null || Array.isArray(a)) {
    return { ok: false, error: 'Invalid arguments: expected a JSON object' };
  }
  try {
    return { ok: true, result: bridge.handle(cmd, a as Record<string, unknown>, from) };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}

// Runs before the host's scripts in every frame: the runtime's object. Each frame gets one (the
// runtime offers one per frame), but the host only listens to the top-level document's.
const runtimeScript = `(() => {
  const listeners = new Set();
  const post = window.__quorvelWebviewPost;
  const webview = Object.freeze({
    postMessage(message) { post(typeof message === 'string' ? { text: message } : { other: true }); },
    addEventListener(type, listener) { if (type === 'message') listeners.add(listener); },
    removeEventListener(type, listener) { listeners.delete(listener); },
  });
  Object.defineProperty(window, '__quorvelWebviewDeliver', {
    value: (data) => { for (const l of listeners) l({ data, source: webview }); },
  });
  window.chrome = window.chrome || {};
  Object.defineProperty(window.chrome, 'webview', { value: webview });
})();`;

export interface PostedMessage {
  text?: string;
  frame: string;
  topLevel: boolean;
}

/** The host's end of the channel. */
export class WebView2HostStandIn {
  /** Every message the page side posted, answered or not. */
  readonly posted: PostedMessage[] = [];
  /** While set, replies wait in `held` until `release` sends them. */
  holdReplies = false;
  readonly held = new Map<number, { call: FramedCall; reply: HostReply }>();
  /** Replies the page has been handed. */
  delivered = 0;
  private page: Page | undefined;

  constructor(readonly bridge: FakeBridge) {}

  async install(context: BrowserContext): Promise<void> {
    await context.exposeBinding('__quorvelWebviewPost', ({ frame }, message: { text?: string }) => {
      this.receive(frame, message);
    });
    await context.addInitScript({ content: runtimeScript });
    await context.addInitScript({ content: hostFraming.guarded(readFileSync(windowsPageScriptPath, 'utf8')) });
    const interceptor = linkInterceptorSource();
    if (interceptor) await context.addInitScript({ content: hostFraming.guarded(interceptor) });
  }

  attach(page: Page): void {
    this.page = page;
  }

  private receive(frame: Frame, message: { text?: string }): void {
    const topLevel = frame === frame.page().mainFrame();
    this.posted.push({ text: message.text, frame: frame.url(), topLevel });
    // WebMessageReceived of the view: top-level documents of the app origin only.
    if (!topLevel || new URL(frame.url()).origin !== windowsAppOrigin) return;
    const call = hostFraming.parseCall(message.text);
    if (!call) return;
    const reply = dispatch(this.bridge, call.body, frame.url());
    if (this.holdReplies) this.held.set(call.id, { call, reply });
    else setTimeout(() => void this.send(hostFraming.reply(call, reply)), 0);
  }

  /** Sends held replies, in the order given. */
  async release(...ids: number[]): Promise<void> {
    for (const id of ids) {
      const held = this.held.get(id);
      if (!held) throw new Error(`no held reply for ${id}`);
      this.held.delete(id);
      await this.send(hostFraming.reply(held.call, held.reply));
    }
  }

  /** Posts anything to the page's channel, as the host's PostWebMessageAsJson would. */
  async send(data: unknown): Promise<void> {
    await this.page
      ?.mainFrame()
      .evaluate(
        (d) => (window as unknown as { __quorvelWebviewDeliver(d: unknown): void }).__quorvelWebviewDeliver(d),
        data,
      )
      .then(() => this.delivered++)
      .catch(() => undefined); // a page that went away gets nothing, like a closed host
  }

  /** The calls the top-level documents posted, in order, as the host reads them. */
  calls(): FramedCall[] {
    return this.posted
      .filter((p) => p.topLevel)
      .map((p) => hostFraming.parseCall(p.text))
      .filter((c): c is FramedCall => c !== null);
  }
}

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

export interface WindowsClientPage {
  page: Page;
  context: BrowserContext;
  host: WebView2HostStandIn;
  bridge: FakeBridge;
  pageErrors: Error[];
}

/**
 * A browser context that is the Windows client: the interface at the app origin, answered from the
 * built files the way the host answers them, with the stand-in host. `extraRoutes` answers further
 * paths of the app origin (for frames a test loads).
 */
export async function openWindowsClient(
  browser: Browser,
  opts: { distDir: string; connectOrigins: string[]; bridge?: FakeBridge; extraRoutes?: Record<string, string> },
): Promise<WindowsClientPage> {
  const context = await browser.newContext({ viewport: { width: 390, height: 690 }, locale: 'zh-CN' });
  // Answered by the test rather than a server, the page counts as public to Chromium, and the
  // local account service on the loopback address then needs the user's leave.
  await context.grantPermissions(['local-network-access'], { origin: windowsAppOrigin });
  const csp = contentSecurityPolicy(opts.distDir, opts.connectOrigins);
  await context.route(`${windowsAppOrigin}/**`, (route) => {
    const url = new URL(route.request().url());
    const extra = opts.extraRoutes?.[url.pathname];
    if (extra !== undefined) {
      return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: extra });
    }
    const rel = normalize(decodeURIComponent(url.pathname)).replace(/^[/\\]+/, '');
    let file = join(opts.distDir, rel);
    if (!rel || rel.split(sep).includes('..') || !existsSync(file) || !statSync(file).isFile()) {
      file = join(opts.distDir, 'index.html');
    }
    const headers: Record<string, string> = { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' };
    if (file.endsWith('.html')) headers['Content-Security-Policy'] = csp;
    return route.fulfill({ status: 200, headers, body: readFileSync(file) });
  });
  const bridge = opts.bridge ?? new FakeBridge();
  const host = new WebView2HostStandIn(bridge);
  await host.install(context);
  const page = await context.newPage();
  page.setDefaultTimeout(15_000);
  host.attach(page);
  const pageErrors: Error[] = [];
  page.on('pageerror', (e) => pageErrors.push(e));
  await page.goto(`${windowsAppOrigin}/`);
  return { page, context, host, bridge, pageErrors };
}
