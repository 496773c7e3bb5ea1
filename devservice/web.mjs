// Minimal member-centre pages: register, password recovery, purchase and a few
// placeholders. Plain HTML forms; every value written into a page is escaped.
import { readLimited } from './http.mjs';
import { LOCALES, fill, msg } from './i18n.mjs';
import { findPlan } from './plans.mjs';
import { ServiceError, normalizeEmail } from './store.mjs';

const MAX_FORM = 16 * 1024;
const MIN_PASSWORD = 6;

/** @type {Record<string, Record<'zh-CN'|'zh-TW'|'en', string>>} */
const T = {
  centre: { 'zh-CN': '会员中心', 'zh-TW': '會員中心', en: 'Member centre' },
  register: { 'zh-CN': '注册账号', 'zh-TW': '註冊帳號', en: 'Create an account' },
  forgot: { 'zh-CN': '找回密码', 'zh-TW': '找回密碼', en: 'Recover your password' },
  orders: { 'zh-CN': '我的订单', 'zh-TW': '我的訂單', en: 'Orders' },
  settings: { 'zh-CN': '账号设置', 'zh-TW': '帳號設定', en: 'Account settings' },
  invite: { 'zh-CN': '邀请好友', 'zh-TW': '邀請好友', en: 'Invitations and rewards' },
  tickets: { 'zh-CN': '工单支持', 'zh-TW': '客服工單', en: 'Support tickets' },
  help: { 'zh-CN': '帮助中心', 'zh-TW': '說明中心', en: 'Help centre' },
  buy: { 'zh-CN': '支付订单', 'zh-TW': '付款', en: 'Payment' },
  email: { 'zh-CN': '邮箱', 'zh-TW': '電子郵件', en: 'Email' },
  password: { 'zh-CN': '密码', 'zh-TW': '密碼', en: 'Password' },
  password2: { 'zh-CN': '确认密码', 'zh-TW': '確認密碼', en: 'Confirm password' },
  newPassword: { 'zh-CN': '新密码', 'zh-TW': '新密碼', en: 'New password' },
  currentPassword: { 'zh-CN': '当前密码', 'zh-TW': '目前密碼', en: 'Current password' },
  code: { 'zh-CN': '验证码', 'zh-TW': '驗證碼', en: 'Code' },
  sendCode: { 'zh-CN': '发送验证码', 'zh-TW': '寄送驗證碼', en: 'Send code' },
  codeSent: {
    'zh-CN': '验证码已发送（本地服务打印在控制台）。',
    'zh-TW': '驗證碼已寄出（本機服務印在主控台）。',
    en: 'Code sent (the local service prints it on its console).',
  },
  resetDone: {
    'zh-CN': '密码已重置，请回到客户端登录。',
    'zh-TW': '密碼已重設，請回到用戶端登入。',
    en: 'Your password has been reset. Sign in from the app.',
  },
  submit: { 'zh-CN': '提交', 'zh-TW': '送出', en: 'Submit' },
  registered: {
    'zh-CN': '注册成功，请回到客户端登录。',
    'zh-TW': '註冊成功，請回到用戶端登入。',
    en: 'Account created. Sign in from the app.',
  },
  passwordShort: {
    'zh-CN': '密码至少 6 位',
    'zh-TW': '密碼至少 6 位',
    en: 'The password needs at least 6 characters.',
  },
  passwordMismatch: {
    'zh-CN': '两次输入的密码不一致',
    'zh-TW': '兩次輸入的密碼不一致',
    en: 'The passwords do not match.',
  },
  passwordChanged: { 'zh-CN': '密码已修改。', 'zh-TW': '密碼已變更。', en: 'Password changed.' },
  months: { 'zh-CN': '{n} 个月', 'zh-TW': '{n} 個月', en: '{n} months' },
  days: { 'zh-CN': '{n} 天会员时长', 'zh-TW': '{n} 天會員時長', en: '{n} days of Plus' },
  pay: { 'zh-CN': '支付', 'zh-TW': '付款', en: 'Pay' },
  payHint: {
    'zh-CN': '登录后支付（本地演示，不会扣款）。',
    'zh-TW': '登入後付款（本機示範，不會扣款）。',
    en: 'Sign in to pay (local demo, nothing is charged).',
  },
  paid: {
    'zh-CN': '支付成功，会员有效期至 {time}。回到客户端刷新即可。',
    'zh-TW': '付款成功，會員有效期至 {time}。回到用戶端重新整理即可。',
    en: 'Paid. Plus is valid until {time}. Return to the app and refresh.',
  },
  noPlan: { 'zh-CN': '套餐不存在', 'zh-TW': '方案不存在', en: 'No such plan.' },
  noOrders: { 'zh-CN': '暂无订单', 'zh-TW': '尚無訂單', en: 'No orders yet.' },
  signInToSee: { 'zh-CN': '登录后查看订单。', 'zh-TW': '登入後查看訂單。', en: 'Sign in to see your orders.' },
  placeholder: {
    'zh-CN': '本地开发服务中此页面仅作占位。',
    'zh-TW': '本機開發服務中此頁面僅作佔位。',
    en: 'This page is a placeholder in the local development service.',
  },
  notFound: { 'zh-CN': '页面不存在', 'zh-TW': '頁面不存在', en: 'Page not found' },
  forbidden: { 'zh-CN': '请求来源无效', 'zh-TW': '請求來源無效', en: 'Cross-site request refused.' },
};

/** @param {unknown} value */
export function escapeHtml(value) {
  return String(value ?? '').replace(
    /[&<>"']/g,
    (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c] ?? c,
  );
}

/**
 * @param {{
 *   store: ReturnType<typeof import('./store.mjs').openStore>,
 *   now: () => number,
 *   log: (line: string) => void,
 *   logError: (line: string) => void,
 *   rememberCode: (email: string, code: string) => void,
 * }} ctx
 */
export function createWebHandler(ctx) {
  const { store } = ctx;

  /** @param {any} locale @param {string} key @param {Record<string, string|number>} [vars] */
  const t = (locale, key, vars = {}) => fill(T[key]?.[/** @type {'en'} */ (locale)] ?? key, vars);

  /** @param {string} locale @param {string} title @param {string} body */
  function page(locale, title, body) {
    const nav = ['orders', 'settings', 'invite', 'tickets']
      .map((p) => `<a href="/${locale}/app/${p}">${escapeHtml(t(locale, p))}</a>`)
      .concat(`<a href="/${locale}/help">${escapeHtml(t(locale, 'help'))}</a>`)
      .join(' · ');
    return `<!doctype html>
<html lang="${escapeHtml(locale)}"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)} · ${escapeHtml(t(locale, 'centre'))}</title>
<style>body{font:15px/1.5 system-ui,sans-serif;max-width:32rem;margin:2rem auto;padding:0 1rem}
label{display:block;margin:.6rem 0}input{display:block;width:100%;padding:.4rem;box-sizing:border-box}
button{margin-top:.8rem;padding:.5rem 1.4rem}.error{color:#b00020}.ok{color:#0a7a32}</style>
</head><body><nav>${nav}</nav><main><h1>${escapeHtml(title)}</h1>
${body}</main></body></html>`;
  }

  /** @param {string} kind @param {string} text */
  const notice = (kind, text) =>
    text ? `<p class="${kind}" role="${kind === 'error' ? 'alert' : 'status'}">${escapeHtml(text)}</p>` : '';

  /** @param {string} name @param {string} label @param {string} type @param {string} [value] @param {string} [autocomplete] */
  const field = (name, label, type, value = '', autocomplete = '') =>
    `<label>${escapeHtml(label)}<input name="${name}" type="${type}" required value="${escapeHtml(value)}"${
      autocomplete ? ` autocomplete="${autocomplete}"` : ''
    }></label>`;

  /** @param {import('node:http').ServerResponse} res @param {number} status @param {string} html */
  function sendHtml(res, status, html) {
    res.writeHead(status, {
      'Content-Type': 'text/html; charset=utf-8',
      'Content-Length': Buffer.byteLength(html),
      'Cache-Control': 'no-store',
      'Content-Security-Policy':
        "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'",
      'X-Frame-Options': 'DENY',
      // Browsers name the origin of a same-origin form POST only when the policy lets them.
      'Referrer-Policy': 'same-origin',
    });
    res.end(html);
  }

  /** @param {import('node:http').IncomingMessage} req @returns {Promise<URLSearchParams>} */
  const readForm = async (req) =>
    new URLSearchParams(
      (await readLimited(req, { max: MAX_FORM, tooLarge: () => new Error('form too large'), drain: false })).toString(
        'utf8',
      ),
    );

  // Forms post only to their own origin; a browser always names the origin of a POST.
  /** @param {import('node:http').IncomingMessage} req */
  function sameOrigin(req) {
    const own = `http://${req.headers.host}`;
    const origin = req.headers.origin;
    if (origin && origin !== 'null') return origin === own;
    const referer = req.headers.referer;
    if (referer) {
      try {
        return new URL(referer).origin === own;
      } catch {
        return false;
      }
    }
    return origin !== 'null';
  }

  /** @param {string} locale @param {unknown} err */
  function errorText(locale, err) {
    if (err instanceof ServiceError) return msg(/** @type {any} */ (locale), /** @type {any} */ (err.key), err.vars);
    throw err;
  }

  /** @param {string} locale @param {number} ms */
  const formatTime = (locale, ms) =>
    new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(ms));

  /** @param {string} locale @param {import('./plans.mjs').Plan} plan */
  const formatPrice = (locale, plan) =>
    new Intl.NumberFormat(locale, { style: 'currency', currency: plan.currency }).format(plan.price / 100);

  // ---- pages --------------------------------------------------------------

  /**
   * A page with an e-mail field and two password fields, or its confirmation once done.
   * @param {string} locale @param {{ email?: string, error?: string, done?: boolean }} s
   * @param {string} title @param {string} done @param {[name: string, label: string, autocomplete: string][]} passwords
   */
  const accountForm = (locale, s, title, done, passwords) =>
    page(
      locale,
      t(locale, title),
      s.done
        ? notice('ok', t(locale, done))
        : `${notice('error', s.error ?? '')}<form method="post">
${field('email', t(locale, 'email'), 'email', s.email, 'email')}
${passwords.map(([name, label, auto]) => field(name, t(locale, label), 'password', '', auto)).join('\n')}
<button type="submit">${escapeHtml(t(locale, 'submit'))}</button></form>`,
    );

  /** @param {string} locale @param {{ email?: string, error?: string, done?: boolean }} s */
  const registerPage = (locale, s = {}) =>
    accountForm(locale, s, 'register', 'registered', [
      ['password', 'password', 'new-password'],
      ['password2', 'password2', 'new-password'],
    ]);

  /** @param {string} locale @param {{ step?: 'email'|'code'|'done', email?: string, error?: string, ok?: string }} s */
  function forgotPage(locale, s = {}) {
    const step = s.step ?? 'email';
    let body = notice('error', s.error ?? '') + notice('ok', s.ok ?? '');
    if (step === 'email') {
      body += `<form method="post"><input type="hidden" name="action" value="send">
${field('email', t(locale, 'email'), 'email', s.email, 'email')}
<button type="submit">${escapeHtml(t(locale, 'sendCode'))}</button></form>`;
    } else if (step === 'code') {
      body += `<form method="post"><input type="hidden" name="action" value="reset">
${field('email', t(locale, 'email'), 'email', s.email, 'email')}
${field('code', t(locale, 'code'), 'text', '', 'one-time-code')}
${field('password', t(locale, 'newPassword'), 'password', '', 'new-password')}
<button type="submit">${escapeHtml(t(locale, 'submit'))}</button></form>`;
    }
    return page(locale, t(locale, 'forgot'), body);
  }

  /** @param {string} locale @param {import('./plans.mjs').Plan | undefined} plan @param {{ email?: string, error?: string, paidUntil?: number }} s */
  function buyPage(locale, plan, s = {}) {
    if (!plan) return page(locale, t(locale, 'buy'), notice('error', t(locale, 'noPlan')));
    const summary = `<p><strong>${escapeHtml(t(locale, 'months', { n: plan.months }))}</strong> — ${escapeHtml(
      t(locale, 'days', { n: plan.days }),
    )}</p><p data-price>${escapeHtml(formatPrice(locale, plan))}</p>`;
    if (s.paidUntil !== undefined) {
      return page(
        locale,
        t(locale, 'buy'),
        summary + notice('ok', t(locale, 'paid', { time: formatTime(locale, s.paidUntil) })),
      );
    }
    return page(
      locale,
      t(locale, 'buy'),
      `${summary}<p>${escapeHtml(t(locale, 'payHint'))}</p>${notice('error', s.error ?? '')}
<form method="post"><input type="hidden" name="plan" value="${escapeHtml(plan.id)}">
${field('email', t(locale, 'email'), 'email', s.email, 'email')}
${field('password', t(locale, 'password'), 'password', '', 'current-password')}
<button type="submit" name="pay" id="pay">${escapeHtml(t(locale, 'pay'))}</button></form>`,
    );
  }

  /** @param {string} locale @param {{ email?: string, error?: string, orders?: any[] }} s */
  function ordersPage(locale, s = {}) {
    let body = notice('error', s.error ?? '');
    if (s.orders) {
      body += s.orders.length
        ? `<ul>${s.orders
            .map((o) => {
              const plan = findPlan(o.plan_id) ?? { ...o, months: 0, id: o.plan_id };
              return `<li>${escapeHtml(formatTime(locale, o.created_at))} — ${escapeHtml(o.plan_id)} — ${escapeHtml(
                formatPrice(locale, /** @type {any} */ ({ ...plan, price: o.price, currency: o.currency })),
              )}</li>`;
            })
            .join('')}</ul>`
        : `<p>${escapeHtml(t(locale, 'noOrders'))}</p>`;
    } else {
      body += `<p>${escapeHtml(t(locale, 'signInToSee'))}</p><form method="post">
${field('email', t(locale, 'email'), 'email', s.email, 'email')}
${field('password', t(locale, 'password'), 'password', '', 'current-password')}
<button type="submit">${escapeHtml(t(locale, 'submit'))}</button></form>`;
    }
    return page(locale, t(locale, 'orders'), body);
  }

  /** @param {string} locale @param {{ email?: string, error?: string, done?: boolean }} s */
  const settingsPage = (locale, s = {}) =>
    accountForm(locale, s, 'settings', 'passwordChanged', [
      ['password', 'currentPassword', 'current-password'],
      ['newPassword', 'newPassword', 'new-password'],
    ]);

  /** @param {string} locale @param {string} key */
  const placeholderPage = (locale, key) =>
    page(locale, t(locale, key), `<p>${escapeHtml(t(locale, 'placeholder'))}</p>`);

  // ---- form actions -------------------------------------------------------

  /** @param {string} locale @param {URLSearchParams} form */
  function postRegister(locale, form) {
    const email = normalizeEmail(form.get('email'));
    const password = form.get('password') ?? '';
    if (password.length < MIN_PASSWORD) return registerPage(locale, { email, error: t(locale, 'passwordShort') });
    if (password !== form.get('password2'))
      return registerPage(locale, { email, error: t(locale, 'passwordMismatch') });
    try {
      store.createUser(email, password);
    } catch (err) {
      return registerPage(locale, { email, error: errorText(locale, err) });
    }
    ctx.log(`registered ${email}`);
    return registerPage(locale, { done: true });
  }

  /** @param {string} locale @param {URLSearchParams} form */
  function postForgot(locale, form) {
    const email = normalizeEmail(form.get('email'));
    if (form.get('action') === 'reset') {
      const password = form.get('password') ?? '';
      if (password.length < MIN_PASSWORD)
        return forgotPage(locale, { step: 'code', email, error: t(locale, 'passwordShort') });
      try {
        store.setPassword(store.consumeCode(email, form.get('code') ?? '', 'reset'), password);
      } catch (err) {
        return forgotPage(locale, { step: 'code', email, error: errorText(locale, err) });
      }
      return forgotPage(locale, { step: 'done', ok: t(locale, 'resetDone') });
    }
    try {
      const sent = store.sendCode(email, 'reset');
      if (sent.code) {
        ctx.rememberCode(sent.email, sent.code);
        ctx.log(`password reset code for ${sent.email}: ${sent.code}`);
      } else {
        ctx.log(`no account for ${sent.email}; no reset code sent`);
      }
    } catch (err) {
      return forgotPage(locale, { email, error: errorText(locale, err) });
    }
    return forgotPage(locale, { step: 'code', email, ok: t(locale, 'codeSent') });
  }

  /** @param {string} locale @param {URLSearchParams} form */
  function postBuy(locale, form) {
    const plan = findPlan(form.get('plan') ?? '');
    const email = normalizeEmail(form.get('email'));
    if (!plan) return buyPage(locale, undefined);
    let user;
    try {
      user = store.verifyPassword(email, form.get('password') ?? '');
    } catch (err) {
      return buyPage(locale, plan, { email, error: errorText(locale, err) });
    }
    const updated = store.grantPlan(user, plan);
    ctx.log(`${email} paid for ${plan.id}; Plus until ${new Date(updated.vip_expires_at).toISOString()}`);
    return buyPage(locale, plan, { paidUntil: updated.vip_expires_at });
  }

  /** @param {string} locale @param {URLSearchParams} form */
  function postOrders(locale, form) {
    const email = normalizeEmail(form.get('email'));
    try {
      return ordersPage(locale, { orders: store.ordersOf(store.verifyPassword(email, form.get('password') ?? '')) });
    } catch (err) {
      return ordersPage(locale, { email, error: errorText(locale, err) });
    }
  }

  /** @param {string} locale @param {URLSearchParams} form */
  function postSettings(locale, form) {
    const email = normalizeEmail(form.get('email'));
    const next = form.get('newPassword') ?? '';
    if (next.length < MIN_PASSWORD) return settingsPage(locale, { email, error: t(locale, 'passwordShort') });
    try {
      store.setPassword(store.verifyPassword(email, form.get('password') ?? ''), next);
    } catch (err) {
      return settingsPage(locale, { email, error: errorText(locale, err) });
    }
    return settingsPage(locale, { done: true });
  }

  /** @type {Record<string, { get: (locale: string, url: URL) => string, post?: (locale: string, form: URLSearchParams) => string }>} */
  const pages = {
    'app/register': { get: (l) => registerPage(l), post: postRegister },
    'app/forgot': { get: (l) => forgotPage(l), post: postForgot },
    'app/buy': { get: (l, url) => buyPage(l, findPlan(url.searchParams.get('plan') ?? '')), post: postBuy },
    'app/orders': { get: (l) => ordersPage(l), post: postOrders },
    'app/settings': { get: (l) => settingsPage(l), post: postSettings },
    'app/invite': { get: (l) => placeholderPage(l, 'invite') },
    'app/tickets': { get: (l) => placeholderPage(l, 'tickets') },
    help: { get: (l) => placeholderPage(l, 'help') },
  };

  /** @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res */
  async function handle(req, res) {
    const url = new URL(req.url ?? '/', 'http://localhost');
    const method = (req.method ?? 'GET').toUpperCase();
    try {
      if (url.pathname === '/' && method === 'GET') {
        res.writeHead(302, { Location: '/zh-CN/help' });
        res.end();
        return;
      }
      const match = /^\/([^/]+)\/(app\/[a-z]+|help)\/?$/.exec(url.pathname);
      const locale = match && LOCALES.includes(/** @type {any} */ (match[1])) ? match[1] : null;
      const entry = locale && match ? pages[match[2]] : undefined;
      if (!locale || !entry) {
        sendHtml(res, 404, page('zh-CN', t('zh-CN', 'notFound'), ''));
        return;
      }
      if (method === 'GET' || method === 'HEAD') {
        sendHtml(res, 200, entry.get(locale, url));
      } else if (method === 'POST' && entry.post) {
        if (!sameOrigin(req)) {
          sendHtml(res, 403, page(locale, t(locale, 'forbidden'), ''));
          return;
        }
        sendHtml(res, 200, entry.post(locale, await readForm(req)));
      } else {
        res.writeHead(405, { Allow: entry.post ? 'GET, POST' : 'GET' });
        res.end();
      }
    } catch (err) {
      ctx.logError(`web ${method} ${url.pathname} failed: ${err instanceof Error ? err.stack : String(err)}`);
      if (!res.headersSent) sendHtml(res, 500, page('zh-CN', 'Error', ''));
    }
  }

  return { handle };
}
