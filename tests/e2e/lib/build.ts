import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { repoRoot } from './paths';

export interface UiSettings {
  apiBaseUrl: string;
  webBaseUrl: string;
}

const cacheRoot = join(tmpdir(), 'quorvel-e2e-ui');

function hashTree(hash: ReturnType<typeof createHash>, path: string): void {
  const st = statSync(path);
  if (st.isDirectory()) {
    for (const name of readdirSync(path).sort()) {
      if (name === 'node_modules' || name === 'dist') continue;
      hashTree(hash, join(path, name));
    }
  } else {
    hash.update(path);
    hash.update(readFileSync(path));
  }
}

// Keyed by the settings and the interface sources, so repeated files of one run (and
// unchanged reruns) share one build while an edited screen always gets a fresh one.
function cacheKey(settings: UiSettings): string {
  const hash = createHash('sha256');
  hash.update(JSON.stringify([settings.apiBaseUrl, settings.webBaseUrl]));
  for (const p of [
    'ui/src',
    'ui/index.html',
    'ui/assets',
    'ui/vite.config.ts',
    'ui/appVersion.mjs',
    'CMakeLists.txt',
    'package-lock.json',
  ]) {
    const abs = resolve(repoRoot, p);
    if (existsSync(abs)) hashTree(hash, abs);
  }
  return hash.digest('hex').slice(0, 24);
}

/** Builds the interface for the given service addresses and returns the output directory. */
export function buildUi(settings: UiSettings): string {
  const dir = join(cacheRoot, cacheKey(settings));
  if (existsSync(join(dir, 'index.html'))) return dir;
  mkdirSync(cacheRoot, { recursive: true });
  const staging = `${dir}.tmp-${process.pid}`;
  rmSync(staging, { recursive: true, force: true });
  const result = spawnSync('npx', ['vite', 'build', '--config', 'ui/vite.config.ts', '--logLevel', 'warn'], {
    cwd: repoRoot,
    env: {
      ...process.env,
      QUORVEL_UI_OUT_DIR: staging,
      QUORVEL_API_BASE_URL: settings.apiBaseUrl,
      QUORVEL_WEB_BASE_URL: settings.webBaseUrl,
    },
    encoding: 'utf8',
  });
  if (result.status !== 0) {
    rmSync(staging, { recursive: true, force: true });
    throw new Error(`interface build failed (${result.status}):\n${result.stdout}\n${result.stderr}`);
  }
  try {
    renameSync(staging, dir);
  } catch {
    // another worker finished the same build first
    rmSync(staging, { recursive: true, force: true });
  }
  return dir;
}
