import type { Browser } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { buildUi } from './build';
import { launchBrowser, newClientPage, type ClientPage, type ClientPageOptions } from './browser';
import { serveDist, type Served } from './serve';
import { freePort, ServiceControl, startDevService, type DevService } from './service';

export interface ClientEnv {
  service: DevService;
  control: ServiceControl;
  app: Served;
  browser: Browser;
  distDir: string;
  apiBaseUrl: string;
  webBaseUrl: string;
  /** A new account without any access time; returns its credentials. */
  newUser(): Promise<{ email: string; password: string }>;
  /** A fresh browser context at the client's origin with the fake bridge and the link interceptor. */
  open(opts?: Omit<ClientPageOptions, 'origin'>): Promise<ClientPage>;
  close(): Promise<void>;
}

/**
 * Picks ports, builds the interface against them, serves it and starts the account service
 * with fault injection. Preferred ports keep the build cached across test files.
 */
export async function startClientEnv(): Promise<ClientEnv> {
  const apiPort = await freePort(38401);
  const webPort = await freePort(38400);
  const appPort = await freePort(38410);
  const apiBaseUrl = `http://127.0.0.1:${apiPort}/api/v1`;
  const webBaseUrl = `http://127.0.0.1:${webPort}`;
  const distDir = buildUi({ apiBaseUrl, webBaseUrl });
  const app = await serveDist(distDir, appPort, [`http://127.0.0.1:${apiPort}`]);
  const pages: ClientPage[] = [];
  let users = 0;
  let service: DevService | undefined;
  let browser: Browser | undefined;
  try {
    service = await startDevService(apiPort, webPort, app.origin);
    if (service.apiBaseUrl.replace(/\/$/, '') !== apiBaseUrl) {
      throw new Error(`service answers at ${service.apiBaseUrl}, interface was built for ${apiBaseUrl}`);
    }
    browser = await launchBrowser();
  } catch (e) {
    await service?.close();
    await app.close();
    throw e;
  }
  const b = browser;
  const s = service;
  const control = new ServiceControl(apiBaseUrl);
  return {
    service: s,
    control,
    app,
    browser: b,
    distDir,
    apiBaseUrl,
    webBaseUrl,
    async newUser() {
      const email = `user${++users}-${Date.now()}@example.com`;
      const password = 'pass-word-1';
      await control.register(webBaseUrl, email, password);
      return { email, password };
    },
    async open(opts = {}) {
      const cp = await newClientPage(b, { ...opts, origin: app.origin });
      pages.push(cp);
      return cp;
    },
    async close() {
      for (const p of pages) await p.close().catch(() => undefined);
      await b.close();
      await s.close();
      await app.close();
    },
  };
}

/**
 * One environment for the enclosing suite: started before its first test, closed after its last.
 * The returned object is filled in when it has started.
 */
export function useClientEnv(): ClientEnv {
  const env = {} as ClientEnv;
  beforeAll(async () => {
    Object.assign(env, await startClientEnv());
  });
  afterAll(async () => {
    await env.close?.();
  });
  return env;
}
