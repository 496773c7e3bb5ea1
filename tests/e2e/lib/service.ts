import { createServer } from 'node:net';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { repoRoot } from './paths';
import type { DevService, Fault, RecordedRequest } from '../../../devservice/index.mjs';

export type { DevService, Fault, RecordedRequest } from '../../../devservice/index.mjs';

function tryListen(port: number): Promise<number | undefined> {
  return new Promise((ok) => {
    const s = createServer();
    s.once('error', () => ok(undefined));
    s.listen(port, '127.0.0.1', () => {
      const p = (s.address() as { port: number }).port;
      s.close(() => ok(p));
    });
  });
}

/** A free loopback port, preferring `preferred` so that cached interface builds can be reused. */
export async function freePort(preferred?: number): Promise<number> {
  if (preferred) {
    const p = await tryListen(preferred);
    if (p) return p;
  }
  const p = await tryListen(0);
  if (!p) throw new Error('no free port');
  return p;
}

export async function startDevService(port: number, webPort: number, appOrigin: string): Promise<DevService> {
  const mod = (await import(
    pathToFileURL(resolve(repoRoot, 'devservice/index.mjs')).href
  )) as typeof import('../../../devservice/index.mjs');
  return mod.startDevService({ port, webPort, memory: true, faults: true, quiet: true, extraOrigins: [appOrigin] });
}

/** The service's test endpoints, which sit on the API origin outside the /api/v1 prefix. */
export class ServiceControl {
  readonly origin: string;
  readonly prefix: string;

  constructor(readonly apiBaseUrl: string) {
    const u = new URL(apiBaseUrl);
    this.origin = u.origin;
    this.prefix = u.pathname.replace(/\/$/, '');
  }

  private async call(method: string, path: string, body?: unknown): Promise<unknown> {
    const res = await fetch(`${this.origin}${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
    const text = await res.text();
    return text ? JSON.parse(text) : undefined;
  }

  /** `path` is the API path as the client names it ("/me"); the prefix is added here. */
  async fault(f: Fault): Promise<void> {
    await this.call('POST', '/__test/faults', { ...f, path: this.apiPath(f.path) });
  }

  async clearFaults(): Promise<void> {
    await this.call('DELETE', '/__test/faults');
  }

  /** Requests seen by the service, with paths relative to the API base ("/auth/login"). */
  async requests(): Promise<RecordedRequest[]> {
    const all = (await this.call('GET', '/__test/requests')) as RecordedRequest[];
    return all.map((r) => ({ ...r, path: r.path.startsWith(this.prefix) ? r.path.slice(this.prefix.length) : r.path }));
  }

  async clearRequests(): Promise<void> {
    await this.call('DELETE', '/__test/requests');
  }

  async code(email: string): Promise<string> {
    const r = (await this.call('GET', `/__test/code?email=${encodeURIComponent(email)}`)) as { code: string };
    return r.code;
  }

  /** Creates an account through the member centre's register form, as a person would. */
  async register(webBaseUrl: string, email: string, password: string): Promise<void> {
    const web = new URL(webBaseUrl).origin;
    const res = await fetch(`${web}/zh-CN/app/register`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', Origin: web },
      body: new URLSearchParams({ email, password, password2: password }).toString(),
    });
    if (!res.ok) throw new Error(`register ${email}: ${res.status}`);
  }

  apiPath(path: string): string {
    return path.startsWith(this.prefix + '/') ? path : `${this.prefix}${path}`;
  }
}
