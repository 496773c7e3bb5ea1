// The JSON API under /api/v1 plus, when enabled, the /__test endpoints on the same port.
import { readLimited } from './http.mjs';
import { msg, pickLocale } from './i18n.mjs';
import { plansFor } from './plans.mjs';
import { ServiceCode } from '../ui/src/api/serviceCodes.mjs';
import { ServiceError, normalizeEmail } from './store.mjs';

export const API_PREFIX = '/api/v1';
const MAX_BODY = 64 * 1024;
const MAX_RECORDED = 2000;
const ALLOWED_HEADERS = 'Content-Type, Authorization, X-Brand, Accept-Language';
// The two builds' app origins (Linux, Windows) and the interface's dev and preview servers.
export const DEFAULT_ORIGINS = [
  'app://localhost',
  'http://quorvel.localhost',
  'http://127.0.0.1:5173',
  'http://localhost:5173',
  'http://127.0.0.1:4173',
];

/**
 * @typedef {{ method?: string, path: string, status?: number, code?: number, message?: string,
 *   data?: unknown, delayMs?: number, answerDelayMs?: number, rawBody?: string, drop?: boolean,
 *   times?: number }} Fault
 */

/**
 * @param {{
 *   store: ReturnType<typeof import('./store.mjs').openStore>,
 *   origins: string[],
 *   faults: boolean,
 *   authConfig: { passwordLogin: boolean, codeLogin: boolean },
 *   log: (line: string) => void,
 *   logError: (line: string) => void,
 *   rememberCode: (email: string, code: string) => void,
 *   lastCode: (email: string) => string | undefined,
 * }} ctx
 */
export function createApiHandler(ctx) {
  const { store } = ctx;
  const origins = new Set(ctx.origins);
  /** @type {Fault[]} */
  let faults = [];
  /** @type {{ method: string, path: string, headers: Record<string, string | string[] | undefined>, bodyLength: number }[]} */
  let requests = [];

  /** @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res */
  function applyCors(req, res) {
    const origin = req.headers.origin;
    if (origin && origins.has(origin)) {
      res.setHeader('Access-Control-Allow-Origin', origin);
    }
    res.setHeader('Vary', 'Origin');
  }

  /** @param {import('node:http').ServerResponse} res @param {number} status @param {unknown} body */
  function sendJson(res, status, body) {
    const text = JSON.stringify(body);
    res.writeHead(status, {
      'Content-Type': 'application/json; charset=utf-8',
      'Content-Length': Buffer.byteLength(text),
      'Cache-Control': 'no-store',
    });
    res.end(text);
  }

  /** @param {import('node:http').ServerResponse} res @param {unknown} data @param {any} locale */
  const ok = (res, data, locale) => sendJson(res, 200, { code: 0, message: msg(locale, 'ok'), data });

  /** @param {import('node:http').ServerResponse} res @param {ServiceError} err @param {string} locale */
  function fail(res, err, locale) {
    if (err.status === 405) res.setHeader('Allow', String(err.data ?? ''));
    sendJson(res, err.status, {
      code: err.code,
      message: msg(/** @type {any} */ (locale), /** @type {any} */ (err.key), err.vars),
      data: err.status === 405 ? null : (err.data ?? null),
    });
  }

  /** @param {import('node:http').IncomingMessage} req */
  const readBody = (req) =>
    readLimited(req, {
      max: MAX_BODY,
      tooLarge: () => new ServiceError(413, ServiceCode.invalidInput, 'tooLarge'),
      drain: true,
    });

  /** @param {Buffer} raw @returns {Record<string, unknown>} */
  function parseJson(raw) {
    const text = raw.toString('utf8').trim();
    if (!text) return {};
    let value;
    try {
      value = JSON.parse(text);
    } catch {
      throw new ServiceError(400, ServiceCode.invalidInput, 'badJson');
    }
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  }

  /** @type {Record<string, (args: { req: import('node:http').IncomingMessage, body: Record<string, unknown> }) => unknown>} */
  const routes = {
    'POST /auth/refresh': ({ body }) => store.rotate(body.refreshToken),
    'GET /me': ({ req }) => store.toMe(store.userFromAccess(req.headers.authorization)),
    'GET /auth/config': () => ({ ...ctx.authConfig }),
    'POST /auth/email-code': ({ body }) => {
      const scene = body.scene ?? 'login';
      if (scene !== 'login') throw new ServiceError(400, ServiceCode.invalidInput, 'badScene');
      if (!ctx.authConfig.codeLogin) throw new ServiceError(403, ServiceCode.loginModeOff, 'codeLoginOff');
      const sent = store.sendCode(body.email, 'login');
      if (sent.code) {
        ctx.rememberCode(sent.email, sent.code);
        ctx.log(`login code for ${sent.email}: ${sent.code}`);
      } else {
        ctx.log(`no account for ${sent.email}; no code sent`);
      }
      return { cooldownSeconds: sent.cooldownSeconds };
    },
    'POST /auth/login': ({ body }) => {
      if (!ctx.authConfig.passwordLogin) throw new ServiceError(403, ServiceCode.loginModeOff, 'passwordLoginOff');
      return store.issueSession(store.verifyPassword(body.email, body.password));
    },
    'POST /auth/login-code': ({ body }) => {
      if (!ctx.authConfig.codeLogin) throw new ServiceError(403, ServiceCode.loginModeOff, 'codeLoginOff');
      return store.issueSession(store.consumeCode(body.email, body.code, 'login'));
    },
    'GET /plans': ({ req }) => plansFor(pickLocale(req.headers['accept-language'])),
    'GET /checkin': ({ req }) => store.checkinStatus(store.userFromAccess(req.headers.authorization)),
    'POST /checkin': ({ req }) => store.checkin(store.userFromAccess(req.headers.authorization)),
  };
  const knownPaths = new Map();
  for (const key of Object.keys(routes)) {
    const [method, path] = key.split(' ');
    knownPaths.set(path, [...(knownPaths.get(path) ?? []), method]);
  }

  /** @param {string} method @param {string} path */
  function takeFault(method, path) {
    const index = faults.findIndex((f) => f.path === path && (!f.method || f.method.toUpperCase() === method));
    if (index < 0) return undefined;
    const fault = faults[index];
    if (fault.times !== undefined) {
      fault.times -= 1;
      if (fault.times <= 0) faults.splice(index, 1);
    }
    return fault;
  }

  /** @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res @param {Fault} fault @param {string} locale */
  function sendFault(req, res, fault, locale) {
    if (fault.drop) {
      req.socket.destroy();
      return;
    }
    const status = fault.status ?? 500;
    if (fault.rawBody !== undefined) {
      res.writeHead(status, {
        'Content-Type': 'text/html; charset=utf-8',
        'Content-Length': Buffer.byteLength(fault.rawBody),
      });
      res.end(fault.rawBody);
      return;
    }
    if (status === 204 || status === 304) {
      res.writeHead(status);
      res.end();
      return;
    }
    sendJson(res, status, {
      code: fault.code ?? (status < 300 ? 0 : ServiceCode.internal),
      message: fault.message ?? (status < 300 ? msg(/** @type {any} */ (locale), 'ok') : 'Injected fault'),
      data: fault.data ?? null,
    });
  }

  /** @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res @param {URL} url */
  async function handleTest(req, res, url) {
    const route = `${req.method} ${url.pathname}`;
    if (route === 'POST /__test/faults') {
      const body = parseJson(await readBody(req));
      if (typeof body.path !== 'string' || !body.path) {
        sendJson(res, 400, { code: ServiceCode.invalidInput, message: 'path is required', data: null });
        return;
      }
      let path = body.path.startsWith(API_PREFIX + '/') ? body.path.slice(API_PREFIX.length) : body.path;
      if (!path.startsWith('/')) path = `/${path}`;
      const times = body.times === undefined || body.times === null ? undefined : Number(body.times);
      const status = body.status === undefined ? undefined : Number(body.status);
      if (
        (times !== undefined && !(Number.isInteger(times) && times > 0)) ||
        (status !== undefined && !(Number.isInteger(status) && status >= 200 && status <= 599))
      ) {
        sendJson(res, 400, {
          code: ServiceCode.invalidInput,
          message: 'times must be a positive integer and status 200-599',
          data: null,
        });
        return;
      }
      /** @type {Fault} */
      const fault = {
        ...(typeof body.method === 'string' ? { method: body.method } : {}),
        path,
        ...(status !== undefined ? { status } : {}),
        ...(body.code !== undefined ? { code: Number(body.code) } : {}),
        ...(body.message !== undefined ? { message: String(body.message) } : {}),
        ...('data' in body ? { data: body.data } : {}),
        ...(body.delayMs !== undefined ? { delayMs: Math.max(0, Number(body.delayMs) || 0) } : {}),
        ...(body.answerDelayMs !== undefined ? { answerDelayMs: Math.max(0, Number(body.answerDelayMs) || 0) } : {}),
        ...(body.rawBody !== undefined ? { rawBody: String(body.rawBody) } : {}),
        ...(body.drop ? { drop: true } : {}),
        ...(times !== undefined ? { times } : {}),
      };
      faults.push(fault);
      sendJson(res, 200, { code: 0, message: 'OK', data: fault });
    } else if (route === 'DELETE /__test/faults') {
      faults = [];
      sendJson(res, 200, { code: 0, message: 'OK', data: null });
    } else if (route === 'GET /__test/requests') {
      sendJson(res, 200, requests);
    } else if (route === 'DELETE /__test/requests') {
      requests = [];
      sendJson(res, 200, { code: 0, message: 'OK', data: null });
    } else if (route === 'GET /__test/code') {
      const code = ctx.lastCode(normalizeEmail(url.searchParams.get('email') ?? ''));
      if (code) sendJson(res, 200, { code });
      else sendJson(res, 404, { code: null });
    } else if (route === 'POST /__test/expire-access') {
      store.expireAllAccess();
      sendJson(res, 200, { code: 0, message: 'OK', data: null });
    } else {
      sendJson(res, 404, { code: ServiceCode.notFound, message: 'Not found', data: null });
    }
  }

  /** @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res */
  async function handle(req, res) {
    const url = new URL(req.url ?? '/', 'http://localhost');
    const locale = pickLocale(req.headers['accept-language']);
    const method = (req.method ?? 'GET').toUpperCase();
    // A network slow on the way back: the request has done its work (a renewal has rotated the
    // token) and the answer, success or failure, is still on its way.
    let answerDelayMs = 0;
    const answerLate = () => (answerDelayMs ? new Promise((r) => setTimeout(r, answerDelayMs)) : undefined);
    try {
      if (ctx.faults && url.pathname.startsWith('/__test/')) {
        await handleTest(req, res, url);
        return;
      }
      applyCors(req, res);
      if (method === 'OPTIONS') {
        const origin = req.headers.origin;
        if (origin && origins.has(origin)) {
          res.setHeader('Access-Control-Allow-Methods', 'GET, POST, OPTIONS');
          res.setHeader('Access-Control-Allow-Headers', ALLOWED_HEADERS);
          res.setHeader('Access-Control-Max-Age', '600');
          res.writeHead(204);
        } else {
          res.writeHead(403);
        }
        res.end();
        return;
      }
      if (url.pathname !== API_PREFIX && !url.pathname.startsWith(API_PREFIX + '/')) {
        throw new ServiceError(404, ServiceCode.notFound, 'notFound');
      }
      const path = url.pathname.slice(API_PREFIX.length) || '/';
      const raw = await readBody(req);
      if (ctx.faults) {
        requests.push({ method, path, headers: { ...req.headers }, bodyLength: raw.length });
        // A long-running service keeps only the recent past.
        if (requests.length > MAX_RECORDED) requests.splice(0, requests.length - MAX_RECORDED);
      }

      const fault = ctx.faults ? takeFault(method, path) : undefined;
      if (fault?.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
      answerDelayMs = fault?.answerDelayMs ?? 0;
      if (
        fault &&
        (fault.drop ||
          fault.rawBody !== undefined ||
          fault.status !== undefined ||
          fault.code !== undefined ||
          fault.message !== undefined ||
          'data' in fault)
      ) {
        sendFault(req, res, fault, locale);
        return;
      }

      const route = routes[`${method} ${path}`];
      if (!route) {
        const allowed = knownPaths.get(path);
        if (allowed)
          throw new ServiceError(405, ServiceCode.methodNotAllowed, 'methodNotAllowed', { data: allowed.join(', ') });
        throw new ServiceError(404, ServiceCode.notFound, 'notFound');
      }
      // POST /checkin carries no body; any other POST body must be JSON.
      const body = method === 'POST' && path !== '/checkin' ? parseJson(raw) : {};
      const answer = route({ req, body });
      await answerLate();
      ok(res, answer, locale);
    } catch (err) {
      await answerLate();
      if (res.headersSent || res.destroyed) return;
      if (err instanceof ServiceError) {
        fail(res, err, locale);
      } else {
        ctx.logError(`API ${method} ${url.pathname} failed: ${err instanceof Error ? err.stack : String(err)}`);
        fail(res, new ServiceError(500, ServiceCode.internal, 'internal'), locale);
      }
    }
  }

  return { handle };
}
