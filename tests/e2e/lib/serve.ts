import { createHash } from 'node:crypto';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, sep } from 'node:path';
import { repoRoot } from './paths';

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

/** Where the native build writes the profile's policy text (tests/support). */
const policyFile = join(repoRoot, 'build', 'test', 'content_security_policy.txt');

/**
 * The policy the native shell puts on HTML answers: the profile's text with the script hash of the
 * build added to script-src, and any further service origins to connect-src.
 */
export function contentSecurityPolicy(distDir: string, connectOrigins: string[] = []): string {
  if (!existsSync(policyFile)) {
    throw new Error(`${policyFile} is missing: build the native test preset first (cmake --build --preset test)`);
  }
  const html = readFileSync(join(distDir, 'index.html'), 'utf8');
  const hashes: string[] = [];
  for (const m of html.matchAll(/<script[^>]*\ssrc="([^"]+)"/g)) {
    const file = join(distDir, m[1]!.replace(/^\//, ''));
    if (existsSync(file)) hashes.push(`'sha256-${createHash('sha256').update(readFileSync(file)).digest('base64')}'`);
  }
  return readFileSync(policyFile, 'utf8')
    .split('; ')
    .map((directive) => {
      const [name, ...sources] = directive.split(' ');
      if (name === 'script-src') sources.push(...hashes);
      if (name === 'connect-src') sources.push(...connectOrigins.filter((o) => !sources.includes(o)));
      return [name, ...sources].join(' ');
    })
    .join('; ');
}

export interface Served {
  origin: string;
  close(): Promise<void>;
}

/**
 * Serves a built interface the way the app origin does: the exact file when it exists,
 * otherwise the document; the policy header on HTML answers only.
 */
export async function serveDist(dir: string, port = 0, connectOrigins: string[] = []): Promise<Served> {
  const csp = contentSecurityPolicy(dir, connectOrigins);
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    let rel: string;
    try {
      rel = normalize(decodeURIComponent(url.pathname)).replace(/^[/\\]+/, '');
    } catch {
      rel = '';
    }
    let file = join(dir, rel);
    if (!rel || rel.split(sep).includes('..') || !existsSync(file) || !statSync(file).isFile()) {
      file = join(dir, 'index.html');
    }
    const type = types[extname(file)] ?? 'application/octet-stream';
    const headers: Record<string, string> = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    if (file.endsWith('.html')) headers['Content-Security-Policy'] = csp;
    res.writeHead(200, headers);
    res.end(readFileSync(file));
  });
  await new Promise<void>((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', ok);
  });
  const { port: actual } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${actual}`,
    close: () =>
      new Promise<void>((ok) => {
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}
