import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import logo from '../../assets/logo.png';
import { brandName } from '../brand';
import { LAST_EMAIL_KEY, storageGet, storageSet } from '../storage';
import { ApiRequestError, errorText, getRequestLocale, storeSession, takeEarlySignInConfig } from '../api';
import type { AuthConfig, AuthResult } from '../api';
import { useApp } from '../state';
import { tabListKeys, tabStop, useNameKey } from '../widgets';
import { deadlineIn, getData, memberUrl, msLeft, postData, useOnce, type Deadline } from './shared';
import '../styles/screens.css';

type Mode = 'password' | 'code';
type Field = 'email' | 'password' | 'code';

// A code pasted from a mail often brings spaces, and an input method in full-width mode types
// "１２３４５６": both are cleaned before the six-character limit applies.
const cleanCode = (text: string) => text.normalize('NFKC').replace(/\s+/g, '').slice(0, 6);
// The address rule of the web view's own e-mail field, which no longer checks the form; like it,
// this takes a domain in any script (the web view would have sent it in its ASCII form).
const EMAIL_RE =
  /^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[\p{L}\p{N}](?:[\p{L}\p{N}-]{0,61}[\p{L}\p{N}])?(?:\.[\p{L}\p{N}](?:[\p{L}\p{N}-]{0,61}[\p{L}\p{N}])?)*$/u;
/** An error may name the field it is about: that field is marked invalid, described by it and focused. */
type Message = { kind: 'ok' | 'error'; text: string; field?: Field } | null;
const MSG_ID = 'si-msg';
// A refusal by the service is about what was entered; a network failure is about no field.
const refusedField = (e: unknown, field: Field) => (e instanceof ApiRequestError ? field : undefined);

export function SignInScreen() {
  const { t, setMe, prefs } = useApp();
  const [config, setConfig] = useState<AuthConfig | null>(null);
  const [mode, setMode] = useState<Mode>('password');
  const [email, setEmail] = useState(() => storageGet(LAST_EMAIL_KEY) ?? '');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);
  // The code countdown runs to a moment in time, not by counting timer ticks, which stop in sleep.
  const [codeUntil, setCodeUntil] = useState<Deadline | null>(null);
  const [tick, setTick] = useState(0);
  const [message, setMessageState] = useState<Message>(null);
  const focusNext = useRef<Field | null>(null);
  const setMessage = (m: Message | ((m: Message) => Message)) => {
    if (typeof m !== 'function' && m?.field) focusNext.current = m.field;
    setMessageState(m);
  };
  const networkError = t('common.networkError');
  const once = useOnce();
  const [attempt, setAttempt] = useState(0);
  const configError = useRef<Message>(null);

  // Fetched on each showing and again when the language changes (t changes only then); started as
  // the screen is committed so the answer is not held back behind its first frame.
  useLayoutEffect(() => {
    let live = true;
    (takeEarlySignInConfig(getRequestLocale()) ?? getData<AuthConfig>('/auth/config')).then(
      (c) => {
        if (!live) return;
        setConfig(c);
        if (!c.passwordLogin && c.codeLogin) setMode('code');
        setMessage((m) => (m && m === configError.current ? null : m));
      },
      (e) => {
        if (!live) return;
        configError.current = { kind: 'error', text: errorText(e, t('common.networkError')) };
        setMessage(configError.current);
      },
    );
    return () => {
      live = false;
    };
  }, [t, attempt]);

  // Started offline, the screen would stay unusable: try again when the network or the user returns.
  useEffect(() => {
    if (config) return;
    const retry = () => setAttempt((n) => n + 1);
    addEventListener('online', retry);
    addEventListener('focus', retry);
    return () => {
      removeEventListener('online', retry);
      removeEventListener('focus', retry);
    };
  }, [config]);

  const left = codeUntil ? msLeft(codeUntil) : 0;
  const countdown = Math.ceil(left / 1000);
  const sendLabel = countdown > 0 ? t('login.resend', { s: countdown }) : t('login.sendCode');
  const sendName = useNameKey<HTMLButtonElement>(sendLabel);
  const submitLabel = busy ? t('common.loading') : t('login.submit');
  const submitName = useNameKey<HTMLButtonElement>(submitLabel);
  useEffect(() => {
    if (left <= 0) return;
    // Wake when the shown second changes.
    const id = setTimeout(() => setTick((n) => n + 1), left - (countdown - 1) * 1000);
    return () => clearTimeout(id);
  }, [codeUntil, tick]);

  // A field an error is about gets the focus, so its description (the error) is read out with it.
  useEffect(() => {
    const f = focusNext.current;
    if (!f) return;
    focusNext.current = null;
    document.getElementById(f)?.focus();
  });

  const both = !!config?.passwordLogin && !!config.codeLogin;

  const sendCode = once('code', async () => {
    setMessage(null);
    try {
      const res = await postData<{ cooldownSeconds?: number } | null>('/auth/email-code', {
        email: email.trim(),
        scene: 'login',
      });
      const s = res?.cooldownSeconds;
      const seconds = typeof s === 'number' && Number.isFinite(s) ? Math.max(0, Math.floor(s)) : 60;
      setCodeUntil(deadlineIn(seconds * 1000));
      setMessage({ kind: 'ok', text: t('login.codeSent') });
    } catch (e) {
      setMessage({ kind: 'error', text: errorText(e, networkError), field: refusedField(e, 'email') });
    }
  });

  const editCode = (el: HTMLInputElement, text: string, composing = false) => {
    // Rewriting the field in the middle of a composition would break the input method's text.
    if (composing) return setCode(text);
    const next = cleanCode(text);
    if (el.value !== next) el.value = next;
    setCode(next);
  };

  // The field's own length limit would cut a pasted " 123456 " before any input handler sees it.
  const beforeCodeInput = (e: InputEvent) => {
    const el = e.currentTarget as HTMLInputElement;
    const text = e.data ?? e.dataTransfer?.getData('text/plain');
    if (!text || !/\s/.test(text)) return;
    e.preventDefault();
    const at = el.selectionStart ?? el.value.length;
    editCode(el, el.value.slice(0, at) + text + el.value.slice(el.selectionEnd ?? at));
  };

  // Checked here, in the interface's language, rather than by the web view's own prompts.
  const invalidField = (mail: string): Message => {
    const error = (
      field: Field,
      key: 'login.emailMissing' | 'login.emailInvalid' | 'login.passwordMissing' | 'login.codeMissing',
    ) => ({ kind: 'error', text: t(key), field }) as const;
    if (mail === '') return error('email', 'login.emailMissing');
    if (!EMAIL_RE.test(mail)) return error('email', 'login.emailInvalid');
    if (mode === 'password' && password === '') return error('password', 'login.passwordMissing');
    if (mode === 'code' && cleanCode(code) === '') return error('code', 'login.codeMissing');
    return null;
  };

  const submit = async (ev: JSX.TargetedEvent<HTMLFormElement>) => {
    ev.preventDefault();
    if (busy || !config) return;
    const mail = email.trim();
    const invalid = invalidField(mail);
    if (invalid) return setMessage(invalid);
    setBusy(true);
    setMessage(null);
    const secret: Field = mode === 'password' ? 'password' : 'code';
    try {
      const result =
        mode === 'password'
          ? await postData<AuthResult>('/auth/login', { email: mail, password })
          : await postData<AuthResult>('/auth/login-code', { email: mail, code: cleanCode(code) });
      storeSession(result, remember);
      storageSet(LAST_EMAIL_KEY, mail);
      setMe(result.user);
    } catch (e) {
      setMessage({ kind: 'error', text: errorText(e, networkError), field: refusedField(e, secret) });
    }
    setBusy(false);
  };

  const tab = (m: Mode, label: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={mode === m}
      tabIndex={tabStop(mode === m)}
      class={'si-tab' + (mode === m ? ' is-on' : '')}
      onClick={() => setMode(m)}
    >
      {label}
    </button>
  );

  // Invalid only once a submit has failed on it, and then described by the message that says why.
  // An explicit "false" otherwise: web views would report the field's own checks (a half-typed
  // address) as an invalid entry while the user is still typing.
  const errorOf = (f: Field) =>
    message?.kind === 'error' && message.field === f
      ? { 'aria-invalid': true, 'aria-describedby': MSG_ID, 'aria-errormessage': MSG_ID }
      : { 'aria-invalid': false };

  // Labelled by reference: an input inside its label would take what was typed into its name.
  // The input's name and id are its type, as the browser's password manager expects.
  const field = (
    label: string,
    type: 'email' | 'password',
    autocomplete: string,
    value: string,
    set: (v: string) => void,
  ) => (
    <div class="si-label">
      <label for={type}>{label}</label>
      <input
        id={type}
        class="field"
        type={type}
        name={type}
        aria-required="true"
        autocomplete={autocomplete}
        value={value}
        onInput={(e) => set(e.currentTarget.value)}
        {...errorOf(type)}
      />
    </div>
  );

  return (
    <main class="screen">
      <header class="hero si-hero">
        <img class="si-logo" src={logo} alt="" width={64} height={64} />
        <h1 class="si-name">{brandName}</h1>
        <p class="si-sub">{t('login.subtitle')}</p>
      </header>
      <form class="sheet si-sheet scroll" noValidate onSubmit={(e) => void submit(e)}>
        {both && (
          // eslint-disable-next-line jsx-a11y/interactive-supports-focus -- the arrow keys of the focused tab bubble here; the list takes no focus
          <div class="si-tabs" role="tablist" onKeyDown={tabListKeys<Mode>(['password', 'code'], mode, setMode)}>
            {tab('password', t('login.tabPassword'))}
            {tab('code', t('login.tabCode'))}
          </div>
        )}
        {field(t('login.email'), 'email', 'email', email, setEmail)}
        {mode === 'password' ? (
          field(t('login.password'), 'password', 'current-password', password, setPassword)
        ) : (
          <div class="si-label">
            <label for="code">{t('login.code')}</label>
            <div class="si-code">
              <input
                id="code"
                class="field"
                name="code"
                aria-required="true"
                maxLength={6}
                inputMode="numeric"
                autocomplete="one-time-code"
                value={code}
                onBeforeInput={beforeCodeInput}
                onInput={(e) => editCode(e.currentTarget, e.currentTarget.value, (e as InputEvent).isComposing)}
                onCompositionEnd={(e) => editCode(e.currentTarget, e.currentTarget.value)}
                {...errorOf('code')}
              />
              <button
                key={sendName.key}
                ref={sendName.ref}
                type="button"
                class="tile si-send"
                disabled={countdown > 0 || email === ''}
                onClick={sendCode}
              >
                {sendLabel}
              </button>
            </div>
          </div>
        )}
        <label class="si-remember">
          <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.currentTarget.checked)} />
          <span>{t('login.remember')}</span>
        </label>
        {message && (
          <p id={MSG_ID} role="alert" class={message.kind === 'ok' ? 'msg-ok' : 'msg-error'}>
            {message.text}
          </p>
        )}
        <button
          key={submitName.key}
          ref={submitName.ref}
          type="submit"
          class="pill-btn si-submit"
          disabled={busy || !config}
        >
          {submitLabel}
        </button>
        <div class="si-foot">
          <span>
            {t('login.noAccount')}{' '}
            <a
              class="si-reg"
              href={memberUrl(prefs.locale, 'register')}
              target="_blank"
              rel="noreferrer"
              onClick={once.link}
            >
              {t('login.register')}
            </a>
          </span>
          <a
            class="si-forgot"
            href={memberUrl(prefs.locale, 'forgot')}
            target="_blank"
            rel="noreferrer"
            onClick={once.link}
          >
            {t('login.forgot')}
          </a>
        </div>
      </form>
    </main>
  );
}
