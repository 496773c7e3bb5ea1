// Test support: starts the local account service in-process and drives its test endpoints.
import { fileURLToPath, pathToFileURL } from 'node:url';
import type { Fault, RecordedRequest } from '../../devservice/index.mjs';

export type { Fault, RecordedRequest };

export interface TestService {
  apiBaseUrl: string;
  demo: { email: string; password: string };
  close(): Promise<void>;
  fault(fault: Fault): Promise<void>;
  reset(): Promise<void>;
  requests(): Promise<RecordedRequest[]>;
}

export async function startTestService(): Promise<TestService> {
  const entry = fileURLToPath(new URL('../../devservice/index.mjs', import.meta.url));
  const mod = (await import(
    /* @vite-ignore */ pathToFileURL(entry).href
  )) as typeof import('../../devservice/index.mjs');
  const svc = await mod.startDevService({ port: 0, webPort: 0, memory: true, faults: true, quiet: true });
  const origin = new URL(svc.apiBaseUrl).origin;
  const control = async (method: string, path: string, body?: unknown) => {
    const res = await fetch(origin + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${method} ${path} answered ${res.status}`);
    return res.json() as Promise<unknown>;
  };
  return {
    apiBaseUrl: svc.apiBaseUrl,
    demo: svc.demo,
    close: () => svc.close(),
    fault: async (fault) => {
      await control('POST', '/__test/faults', fault);
    },
    reset: async () => {
      await control('DELETE', '/__test/faults');
      await control('DELETE', '/__test/requests');
    },
    requests: async () => (await control('GET', '/__test/requests')) as RecordedRequest[],
  };
}
