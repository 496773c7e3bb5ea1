// Service-side texts. The client shows `message` word for word, so every refusal
// carries a sentence in the caller's language.

export const LOCALES = /** @type {const} */ (['zh-CN', 'zh-TW', 'en']);

/**
 * Picks the best supported locale from an Accept-Language header (or a bare tag).
 * @param {string | undefined | null} header
 * @returns {'zh-CN' | 'zh-TW' | 'en'}
 */
export function pickLocale(header) {
  if (!header) return 'zh-CN';
  const tags = String(header)
    .split(',')
    .map((part, index) => {
      const [tag, ...params] = part.trim().split(';');
      const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
      const weight = q ? Number(q.slice(2)) : 1;
      return { tag: tag.trim().toLowerCase(), weight: Number.isFinite(weight) ? weight : 0, index };
    })
    .filter((t) => t.tag && t.weight > 0)
    .sort((a, b) => b.weight - a.weight || a.index - b.index);
  for (const { tag } of tags) {
    if (tag.startsWith('zh')) {
      return /^zh-(tw|hk|mo|hant)/.test(tag) ? 'zh-TW' : 'zh-CN';
    }
    if (tag === 'en' || tag.startsWith('en-')) return 'en';
  }
  return 'zh-CN';
}

/** @type {Record<string, Record<'zh-CN' | 'zh-TW' | 'en', string>>} */
const MESSAGES = {
  ok: { 'zh-CN': '成功', 'zh-TW': '成功', en: 'OK' },
  notSignedIn: { 'zh-CN': '请先登录', 'zh-TW': '請先登入', en: 'Please sign in.' },
  sessionExpired: {
    'zh-CN': '登录已过期，请重新登录',
    'zh-TW': '登入已過期，請重新登入',
    en: 'Your sign-in has expired. Please sign in again.',
  },
  badCredentials: {
    'zh-CN': '邮箱或密码错误',
    'zh-TW': '電子郵件或密碼錯誤',
    en: 'Wrong email or password.',
  },
  badCode: {
    'zh-CN': '验证码错误或已过期',
    'zh-TW': '驗證碼錯誤或已過期',
    en: 'The code is wrong or has expired.',
  },
  codeAttempts: {
    'zh-CN': '验证码错误次数过多，请重新获取',
    'zh-TW': '驗證碼錯誤次數過多，請重新取得',
    en: 'Too many wrong codes. Please request a new one.',
  },
  cooldown: {
    'zh-CN': '请求过于频繁，请 {n} 秒后再试',
    'zh-TW': '請求過於頻繁，請 {n} 秒後再試',
    en: 'Too many requests. Try again in {n} s.',
  },
  invalidEmail: {
    'zh-CN': '请输入有效的邮箱地址',
    'zh-TW': '請輸入有效的電子郵件地址',
    en: 'Please enter a valid email address.',
  },
  emailTaken: {
    'zh-CN': '该邮箱已注册',
    'zh-TW': '此電子郵件已註冊',
    en: 'This email is already registered.',
  },
  missingPassword: { 'zh-CN': '请输入密码', 'zh-TW': '請輸入密碼', en: 'Please enter your password.' },
  missingCode: { 'zh-CN': '请输入验证码', 'zh-TW': '請輸入驗證碼', en: 'Please enter the code.' },
  missingRefresh: {
    'zh-CN': '缺少刷新令牌',
    'zh-TW': '缺少重新整理權杖',
    en: 'The refresh token is missing.',
  },
  badScene: { 'zh-CN': '不支持的验证码用途', 'zh-TW': '不支援的驗證碼用途', en: 'Unsupported code purpose.' },
  badJson: {
    'zh-CN': '请求格式错误',
    'zh-TW': '請求格式錯誤',
    en: 'The request body is not valid JSON.',
  },
  tooLarge: { 'zh-CN': '请求内容过大', 'zh-TW': '請求內容過大', en: 'The request body is too large.' },
  passwordLoginOff: {
    'zh-CN': '密码登录已关闭',
    'zh-TW': '密碼登入已關閉',
    en: 'Password sign-in is turned off.',
  },
  codeLoginOff: {
    'zh-CN': '验证码登录已关闭',
    'zh-TW': '驗證碼登入已關閉',
    en: 'Code sign-in is turned off.',
  },
  alreadyCheckedIn: {
    'zh-CN': '今天已经签到过了',
    'zh-TW': '今天已經簽到過了',
    en: 'You have already checked in today.',
  },
  notFound: { 'zh-CN': '接口不存在', 'zh-TW': '介面不存在', en: 'No such endpoint.' },
  methodNotAllowed: {
    'zh-CN': '不支持的请求方法',
    'zh-TW': '不支援的請求方法',
    en: 'Method not allowed.',
  },
  internal: {
    'zh-CN': '服务器内部错误',
    'zh-TW': '伺服器內部錯誤',
    en: 'Internal server error.',
  },
};

/**
 * @param {'zh-CN' | 'zh-TW' | 'en'} locale
 * @param {keyof typeof MESSAGES} key
 * @param {Record<string, string | number>} [vars]
 */
export function msg(locale, key, vars = {}) {
  const entry = MESSAGES[key];
  return fill(entry ? (entry[locale] ?? entry['zh-CN']) : key, vars);
}

/**
 * Puts each named value into its "{name}" placeholder; placeholders without a value stay.
 * @param {string} text
 * @param {Record<string, string | number>} vars
 */
export function fill(text, vars) {
  return text.replace(/\{(\w+)\}/g, (m, name) => (name in vars ? String(vars[name]) : m));
}
