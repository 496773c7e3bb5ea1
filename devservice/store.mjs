// Accounts, tokens, codes, check-ins and orders on SQLite. Every statement is
// parameterised; secrets (passwords, tokens, codes) are kept only as hashes.
import Database from 'better-sqlite3';
import { createHash, randomBytes, randomInt, scryptSync, timingSafeEqual } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { dirname } from 'node:path';
// The envelope codes are the interface's: both sides import the one table.
import { ServiceCode } from '../ui/src/api/serviceCodes.mjs';

export class ServiceError extends Error {
  /**
   * @param {number} status HTTP status
   * @param {number} code envelope code
   * @param {string} key message key (see i18n.mjs)
   * @param {{ vars?: Record<string, string|number>, data?: unknown }} [extra]
   */
  constructor(status, code, key, extra = {}) {
    super(key);
    this.status = status;
    this.code = code;
    this.key = key;
    this.vars = extra.vars ?? {};
    this.data = extra.data;
  }
}

const SCRYPT_KEYLEN = 64;
const REFRESH_TTL_MS = 30 * 24 * 3600 * 1000;
const CODE_TTL_MS = 10 * 60 * 1000;
const CODE_MAX_ATTEMPTS = 5;
const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const MINUTE = 60 * 1000;
const DAY = 24 * 3600 * 1000;

const SCHEMA = `
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  password_salt TEXT NOT NULL,
  free_expires_at INTEGER,
  vip_expires_at INTEGER,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS access_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL,
  revoked_at INTEGER
);
CREATE TABLE IF NOT EXISTS email_codes (
  email TEXT NOT NULL,
  scene TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  sent_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (email, scene)
);
CREATE TABLE IF NOT EXISTS checkins (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  day TEXT NOT NULL,
  reward_minutes INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, day)
);
CREATE TABLE IF NOT EXISTS orders (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  plan_id TEXT NOT NULL,
  days INTEGER NOT NULL,
  price INTEGER NOT NULL,
  currency TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
`;

/** @param {string} value */
const sha256 = (value) => createHash('sha256').update(value).digest('hex');
const newToken = () => randomBytes(32).toString('base64url');

/** @param {unknown} value */
export function normalizeEmail(value) {
  return typeof value === 'string' ? value.trim().toLowerCase() : '';
}

/** @param {unknown} value */
export function isValidEmail(value) {
  return typeof value === 'string' && value.length <= 254 && EMAIL_RE.test(value);
}

/** @param {number} ms */
function localDay(ms) {
  const d = new Date(ms);
  const pad = (/** @type {number} */ n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** @param {number | null | undefined} ms */
const iso = (ms) => (ms == null ? null : new Date(ms).toISOString());

/**
 * @typedef {{
 *   path: string,
 *   now: () => number,
 *   tokenTtlSeconds: number,
 *   codeCooldownSeconds: number,
 *   checkinRewardMinutes: number,
 * }} StoreOptions
 */

/** @param {StoreOptions} opts */
export function openStore(opts) {
  if (opts.path !== ':memory:') mkdirSync(dirname(opts.path), { recursive: true });
  const db = new Database(opts.path);
  if (opts.path !== ':memory:') db.pragma('journal_mode = WAL');
  db.pragma('foreign_keys = ON');
  db.exec(SCHEMA);
  const now = opts.now;

  const q = {
    userByEmail: db.prepare('SELECT * FROM users WHERE email = ?'),
    userById: db.prepare('SELECT * FROM users WHERE id = ?'),
    insertUser: db.prepare(
      'INSERT INTO users (email, password_hash, password_salt, free_expires_at, vip_expires_at, created_at) VALUES (?, ?, ?, ?, NULL, ?)',
    ),
    setPassword: db.prepare('UPDATE users SET password_hash = ?, password_salt = ? WHERE id = ?'),
    setFree: db.prepare('UPDATE users SET free_expires_at = ? WHERE id = ?'),
    setVip: db.prepare('UPDATE users SET vip_expires_at = ? WHERE id = ?'),
    insertAccess: db.prepare('INSERT INTO access_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)'),
    access: db.prepare('SELECT * FROM access_tokens WHERE token_hash = ?'),
    purgeAccess: db.prepare('DELETE FROM access_tokens WHERE expires_at <= ?'),
    clearAccess: db.prepare('DELETE FROM access_tokens'),
    insertRefresh: db.prepare('INSERT INTO refresh_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)'),
    refresh: db.prepare('SELECT * FROM refresh_tokens WHERE token_hash = ?'),
    revokeRefresh: db.prepare('UPDATE refresh_tokens SET revoked_at = ? WHERE token_hash = ? AND revoked_at IS NULL'),
    revokeUserRefresh: db.prepare('UPDATE refresh_tokens SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL'),
    code: db.prepare('SELECT * FROM email_codes WHERE email = ? AND scene = ?'),
    upsertCode: db.prepare(
      `INSERT INTO email_codes (email, scene, code_hash, sent_at, expires_at, attempts) VALUES (?, ?, ?, ?, ?, 0)
       ON CONFLICT (email, scene) DO UPDATE SET code_hash = excluded.code_hash, sent_at = excluded.sent_at,
         expires_at = excluded.expires_at, attempts = 0`,
    ),
    bumpCodeAttempts: db.prepare('UPDATE email_codes SET attempts = attempts + 1 WHERE email = ? AND scene = ?'),
    // Keeps sent_at so the cooldown still holds after the code is used up.
    spendCode: db.prepare('UPDATE email_codes SET expires_at = 0 WHERE email = ? AND scene = ?'),
    checkin: db.prepare('SELECT * FROM checkins WHERE user_id = ? AND day = ?'),
    insertCheckin: db.prepare('INSERT INTO checkins (user_id, day, reward_minutes, created_at) VALUES (?, ?, ?, ?)'),
    insertOrder: db.prepare(
      'INSERT INTO orders (user_id, plan_id, days, price, currency, created_at) VALUES (?, ?, ?, ?, ?, ?)',
    ),
    orders: db.prepare('SELECT * FROM orders WHERE user_id = ? ORDER BY id DESC'),
  };

  /** @param {string} password */
  function hashPassword(password) {
    const salt = randomBytes(16).toString('hex');
    return { salt, hash: scryptSync(password, salt, SCRYPT_KEYLEN).toString('hex') };
  }

  /** @param {any} user @param {string} password */
  function passwordMatches(user, password) {
    const expected = Buffer.from(user.password_hash, 'hex');
    const actual = scryptSync(password, user.password_salt, SCRYPT_KEYLEN);
    return expected.length === actual.length && timingSafeEqual(expected, actual);
  }

  /** @param {any} user */
  function toMe(user) {
    const t = now();
    const vip = user.vip_expires_at;
    const free = user.free_expires_at;
    const isVip = vip != null && vip > t;
    return {
      email: user.email,
      isVip,
      hasAccess: isVip || (free != null && free > t),
      vipExpiresAt: iso(vip),
      freeExpiresAt: iso(free),
    };
  }

  /** @param {any} user */
  function issueSession(user) {
    const t = now();
    const accessToken = newToken();
    const refreshToken = newToken();
    q.purgeAccess.run(t);
    q.insertAccess.run(sha256(accessToken), user.id, t + opts.tokenTtlSeconds * 1000);
    q.insertRefresh.run(sha256(refreshToken), user.id, t + REFRESH_TTL_MS);
    return { accessToken, refreshToken, user: toMe(user) };
  }

  /**
   * @param {string} email normalised address
   * @param {string} password
   * @param {{ freeMinutes?: number }} [extra]
   */
  function createUser(email, password, extra = {}) {
    if (!isValidEmail(email)) throw new ServiceError(400, ServiceCode.invalidInput, 'invalidEmail');
    if (!password) throw new ServiceError(400, ServiceCode.invalidInput, 'missingPassword');
    if (q.userByEmail.get(email)) throw new ServiceError(409, ServiceCode.invalidInput, 'emailTaken');
    const { salt, hash } = hashPassword(password);
    const free = extra.freeMinutes ? now() + extra.freeMinutes * MINUTE : null;
    const info = q.insertUser.run(email, hash, salt, free, now());
    return q.userById.get(info.lastInsertRowid);
  }

  /** @param {any} user @param {string} password */
  function setPassword(user, password) {
    const { salt, hash } = hashPassword(password);
    q.setPassword.run(hash, salt, user.id);
    // A new password ends every remembered session of the account.
    q.revokeUserRefresh.run(now(), user.id);
  }

  /**
   * Checks e-mail and password; the same refusal for an unknown address and a wrong
   * password, so the answer does not reveal which accounts exist.
   * @param {unknown} rawEmail @param {unknown} password
   */
  function verifyPassword(rawEmail, password) {
    const email = normalizeEmail(rawEmail);
    if (!isValidEmail(email)) throw new ServiceError(400, ServiceCode.invalidInput, 'invalidEmail');
    if (typeof password !== 'string' || password === '') {
      throw new ServiceError(400, ServiceCode.invalidInput, 'missingPassword');
    }
    const user = q.userByEmail.get(email);
    if (!user) {
      // Spend the same work as a real check.
      scryptSync(password, 'no-such-user', SCRYPT_KEYLEN);
      throw new ServiceError(400, ServiceCode.badCredentials, 'badCredentials');
    }
    if (!passwordMatches(user, password)) throw new ServiceError(400, ServiceCode.badCredentials, 'badCredentials');
    return user;
  }

  /**
   * Starts a code for `scene`. Returns the code (for the console) or null when the
   * address has no account; the caller answers alike in both cases.
   * @param {unknown} rawEmail @param {string} scene
   */
  function sendCode(rawEmail, scene) {
    const email = normalizeEmail(rawEmail);
    if (!isValidEmail(email)) throw new ServiceError(400, ServiceCode.invalidInput, 'invalidEmail');
    const t = now();
    const previous = q.code.get(email, scene);
    const cooldownMs = opts.codeCooldownSeconds * 1000;
    if (previous && t - previous.sent_at < cooldownMs) {
      const left = Math.ceil((cooldownMs - (t - previous.sent_at)) / 1000);
      throw new ServiceError(429, ServiceCode.tooManyRequests, 'cooldown', {
        vars: { n: left },
        data: { cooldownSeconds: left },
      });
    }
    const user = q.userByEmail.get(email);
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    // Unknown addresses still start a cooldown, so probing costs the same time.
    q.upsertCode.run(email, scene, user ? sha256(`${email}:${code}`) : '', t, user ? t + CODE_TTL_MS : 0);
    return { email, code: user ? code : null, cooldownSeconds: opts.codeCooldownSeconds };
  }

  /** @param {unknown} rawEmail @param {unknown} rawCode @param {string} scene */
  function consumeCode(rawEmail, rawCode, scene) {
    const email = normalizeEmail(rawEmail);
    if (!isValidEmail(email)) throw new ServiceError(400, ServiceCode.invalidInput, 'invalidEmail');
    const code = typeof rawCode === 'string' ? rawCode.trim() : '';
    if (!code) throw new ServiceError(400, ServiceCode.invalidInput, 'missingCode');
    const row = q.code.get(email, scene);
    const t = now();
    if (!row || !row.code_hash || row.expires_at <= t) throw new ServiceError(400, ServiceCode.badCode, 'badCode');
    if (row.attempts >= CODE_MAX_ATTEMPTS) {
      throw new ServiceError(400, ServiceCode.badCode, 'codeAttempts');
    }
    const expected = Buffer.from(row.code_hash, 'hex');
    const actual = Buffer.from(sha256(`${email}:${code}`), 'hex');
    if (!timingSafeEqual(expected, actual)) {
      q.bumpCodeAttempts.run(email, scene);
      throw new ServiceError(
        400,
        ServiceCode.badCode,
        row.attempts + 1 >= CODE_MAX_ATTEMPTS ? 'codeAttempts' : 'badCode',
      );
    }
    q.spendCode.run(email, scene);
    const user = q.userByEmail.get(email);
    if (!user) throw new ServiceError(400, ServiceCode.badCode, 'badCode');
    return user;
  }

  /** @param {unknown} raw */
  const rotate = db.transaction((raw) => {
    if (typeof raw !== 'string' || raw === '') {
      throw new ServiceError(400, ServiceCode.invalidInput, 'missingRefresh');
    }
    const hash = sha256(raw);
    const row = q.refresh.get(hash);
    const t = now();
    if (!row || row.revoked_at != null || row.expires_at <= t) {
      throw new ServiceError(401, ServiceCode.sessionExpired, 'sessionExpired');
    }
    q.revokeRefresh.run(t, hash);
    const user = q.userById.get(row.user_id);
    if (!user) throw new ServiceError(401, ServiceCode.sessionExpired, 'sessionExpired');
    return issueSession(user);
  });

  /** @param {string | undefined} authorization */
  function userFromAccess(authorization) {
    const match = /^Bearer\s+(\S+)\s*$/i.exec(authorization ?? '');
    if (!match) throw new ServiceError(401, ServiceCode.notSignedIn, 'notSignedIn');
    const row = q.access.get(sha256(match[1]));
    if (!row || row.expires_at <= now()) throw new ServiceError(401, ServiceCode.notSignedIn, 'notSignedIn');
    const user = q.userById.get(row.user_id);
    if (!user) throw new ServiceError(401, ServiceCode.notSignedIn, 'notSignedIn');
    return user;
  }

  /** @param {any} user */
  function checkinStatus(user) {
    return {
      checkedInToday: q.checkin.get(user.id, localDay(now())) != null,
      rewardMinutes: opts.checkinRewardMinutes,
    };
  }

  /** @param {any} user */
  const checkin = db.transaction((user) => {
    const t = now();
    const day = localDay(t);
    if (q.checkin.get(user.id, day)) throw new ServiceError(409, ServiceCode.alreadyCheckedIn, 'alreadyCheckedIn');
    const reward = opts.checkinRewardMinutes;
    q.insertCheckin.run(user.id, day, reward, t);
    const fresh = q.userById.get(user.id);
    q.setFree.run(Math.max(fresh.free_expires_at ?? 0, t) + reward * MINUTE, user.id);
    return { rewardMinutes: reward };
  });

  /** @param {any} user @param {import('./plans.mjs').Plan} plan */
  const grantPlan = db.transaction((user, plan) => {
    const t = now();
    const fresh = q.userById.get(user.id);
    const vip = Math.max(fresh.vip_expires_at ?? 0, t) + plan.days * DAY;
    q.setVip.run(vip, user.id);
    q.insertOrder.run(user.id, plan.id, plan.days, plan.price, plan.currency, t);
    return q.userById.get(user.id);
  });

  return {
    db,
    normalizeEmail,
    userByEmail: (/** @type {string} */ email) => q.userByEmail.get(normalizeEmail(email)),
    createUser,
    setPassword,
    verifyPassword,
    sendCode,
    consumeCode,
    issueSession,
    rotate,
    userFromAccess,
    toMe,
    checkinStatus,
    checkin,
    grantPlan,
    ordersOf: (/** @type {any} */ user) => q.orders.all(user.id),
    expireAllAccess: () => q.clearAccess.run(),
    close: () => db.close(),
  };
}
