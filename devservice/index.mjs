// Local account service for running and testing the client on one machine.
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { DEFAULT_ORIGINS, createApiHandler } from './api.mjs';
import { openStore } from './store.mjs';
import { createWebHandler } from './web.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const LOOPBACK = /^(127(?:\.\d{1,3}){3}|::1|localhost)$/;

/**
 * @typedef {{
 *   port?: number, webPort?: number, host?: string, memory?: boolean, dbPath?: string,
 *   faults?: boolean, quiet?: boolean, extraOrigins?: string[], tokenTtlSeconds?: number,
 *   now?: () => number | Date, codeCooldownSeconds?: number, checkinRewardMinutes?: number,
 *   passwordLogin?: boolean, codeLogin?: boolean, demoEmail?: string, demoPassword?: string,
 * }} DevServiceOptions
 */

function defaultDbPath() {
  const xdg = process.env.XDG_DATA_HOME;
  return xdg ? join(xdg, 'quorvel-devservice', 'devservice.sqlite') : join(HERE, 'data', 'devservice.sqlite');
}

/**
 * @param {import('node:http').Server} server @param {number} port @param {string} host
 * @returns {Promise<number>}
 */
function listen(server, port, host) {
  return new Promise((resolve, reject) => {
    const onError = (/** @type {Error} */ err) => reject(err);
    server.once('error', onError);
    server.listen(port, host, () => {
      server.off('error', onError);
      const address = server.address();
      resolve(typeof address === 'object' && address ? address.port : port);
    });
  });
}

/** @param {import('node:http').Server} server */
function closeServer(server) {
  return new Promise((resolve) => {
    if (!server.listening) return resolve(undefined);
    server.close(() => resolve(undefined));
    server.closeAllConnections();
  });
}

/** @param {DevServiceOptions} [options] */
export async function startDevService(options = {}) {
  const host = options.host ?? '127.0.0.1';
  if (!LOOPBACK.test(host)) throw new Error(`devservice listens on loopback only, not on ${host}`);
  const quiet = options.quiet ?? false;
  const log = quiet ? () => {} : (/** @type {string} */ line) => console.log(`[devservice] ${line}`);
  const logError = (/** @type {string} */ line) => console.error(`[devservice] ${line}`);
  const now = () => {
    const value = options.now ? options.now() : Date.now();
    return value instanceof Date ? value.getTime() : Number(value);
  };
  const faults = options.faults ?? false;
  const demo = {
    email: options.demoEmail ?? process.env.DEVSERVICE_DEMO_EMAIL ?? 'demo@example.com',
    password: options.demoPassword ?? process.env.DEVSERVICE_DEMO_PASSWORD ?? 'demo123456',
  };

  const store = openStore({
    path: options.memory ? ':memory:' : (options.dbPath ?? defaultDbPath()),
    now,
    tokenTtlSeconds: options.tokenTtlSeconds ?? 900,
    codeCooldownSeconds: options.codeCooldownSeconds ?? 60,
    checkinRewardMinutes: options.checkinRewardMinutes ?? 60,
  });

  // The printed demo credentials must always work, also with a database kept from an earlier run.
  const existing = store.userByEmail(demo.email);
  if (existing) store.setPassword(existing, demo.password);
  else store.createUser(store.normalizeEmail(demo.email), demo.password, { freeMinutes: 120 });

  // Codes are kept in memory only for the test endpoint.
  /** @type {Map<string, string>} */
  const lastCodes = new Map();
  const rememberCode = (/** @type {string} */ email, /** @type {string} */ code) => {
    if (faults) lastCodes.set(email, code);
  };

  const api = createApiHandler({
    store,
    origins: [...DEFAULT_ORIGINS, ...(options.extraOrigins ?? [])],
    faults,
    authConfig: { passwordLogin: options.passwordLogin ?? true, codeLogin: options.codeLogin ?? true },
    log,
    logError,
    rememberCode,
    lastCode: (email) => lastCodes.get(email),
  });
  const web = createWebHandler({ store, now, log, logError, rememberCode });

  const apiServer = createServer((req, res) => void api.handle(req, res));
  const webServer = createServer((req, res) => void web.handle(req, res));
  let port;
  let webPort;
  try {
    port = await listen(apiServer, options.port ?? 3001, host);
    webPort = await listen(webServer, options.webPort ?? 3000, host);
  } catch (err) {
    await closeServer(apiServer);
    store.close();
    throw err;
  }

  const urlHost = host.includes(':') ? `[${host}]` : host;
  let closed = false;
  return {
    apiBaseUrl: `http://${urlHost}:${port}/api/v1`,
    webBaseUrl: `http://${urlHost}:${webPort}`,
    port,
    webPort,
    demo,
    async close() {
      if (closed) return;
      closed = true;
      await Promise.all([closeServer(apiServer), closeServer(webServer)]);
      store.close();
    },
  };
}
