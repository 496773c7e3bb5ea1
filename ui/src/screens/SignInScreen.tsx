import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import logo from '../../assets/logo.png';
import { brandName } from '../brand';
import { LAST_EMAIL_KEY, storageGet, storageSet } from '../storage';
import { errorText, storeSession } from '../api';
import type { AuthConfig, AuthResult } from '../api';
import { useApp } from '../state';
import { tabListKeys, tabStop } from '../widgets';
import { getData, memberUrl, postData, useOnce } from './shared';
import '../styles/screens.css';

type Mode = 'password' | 'code';

// A code pasted from a mail often brings spaces; they go before the six-character limit applies.
const cleanCode = (text: string) => text.replace(/\s+/g, '').slice(0, 6);
type Message = { kind: 'ok' | 'error'; text: string } | null;

export function SignInScreen() {
  const { t, setMe, prefs } = useApp();
  const [config, setConfig] = useState<AuthConfig | null>(null);
  const [mode, setMode] = useState<Mode>('password');
  const [email, setEmail] = useState(() => storageGet(LAST_EMAIL_KEY) ?? '');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);
  const [countdown, setCountdown] = useState(0);
  const [message, setMessage] = useState<Message>(null);
  const networkError = t('common.networkError');
  const once = useOnce();
  const [attempt, setAttempt] = useState(0);
  const configError = useRef<Message>(null);

  // Fetched on each showing and again when the language changes (t changes only then); started as
  // the screen is committed so the answer is not held back behind its first frame.
  useLayoutEffect(() => {
    let live = true;
    getData<AuthConfig>('/auth/config').then(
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

  useEffect(() => {
    if (countdown <= 0) return;
    const id = setTimeout(() => setCountdown((s) => s - 1), 1000);
    return () => clearTimeout(id);
  }, [countdown]);

  const both = !!config?.passwordLogin && !!config.codeLogin;

  const sendCode = once('code', async () => {
    setMessage(null);
    try {
      const res = await postData<{ cooldownSeconds?: number } | null>('/auth/email-code', {
        email: email.trim(),
        scene: 'login',
      });
      const s = res?.cooldownSeconds;
      setCountdown(typeof s === 'number' && Number.isFinite(s) ? Math.max(0, Math.floor(s)) : 60);
      setMessage({ kind: 'ok', text: t('login.codeSent') });
    } catch (e) {
      setMessage({ kind: 'error', text: errorText(e, networkError) });
    }
  });

  const editCode = (el: HTMLInputElement, text: string) => {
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

  const submit = async (ev: JSX.TargetedEvent<HTMLFormElement>) => {
    ev.preventDefault();
    if (busy || !config) return;
    setBusy(true);
    setMessage(null);
    const mail = email.trim();
    try {
      const result =
        mode === 'password'
          ? await postData<AuthResult>('/auth/login', { email: mail, password })
          : await postData<AuthResult>('/auth/login-code', { email: mail, code: code.trim() });
      storeSession(result, remember);
      storageSet(LAST_EMAIL_KEY, mail);
      setMe(result.user);
    } catch (e) {
      setMessage({ kind: 'error', text: errorText(e, networkError) });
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

  // The input's name is its type, as the browser's password manager expects.
  const field = (label: string, type: 'email' | 'password', autocomplete: string, value: string, set: (v: string) => void) => (
    <label class="si-label">
      <span>{label}</span>
      <input
        class="field"
        type={type}
        name={type}
        required
        autocomplete={autocomplete}
        value={value}
        onInput={(e) => set(e.currentTarget.value)}
      />
    </label>
  );

  return (
    <main class="screen">
      <header class="hero si-hero">
        <img class="si-logo" src={logo} alt="" width={64} height={64} />
        <h1 class="si-name">{brandName}</h1>
        <p class="si-sub">{t('login.subtitle')}</p>
      </header>
      <form class="sheet si-sheet scroll" onSubmit={submit}>
        {both && (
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
                required
                maxLength={6}
                inputMode="numeric"
                autocomplete="one-time-code"
                value={code}
                onBeforeInput={beforeCodeInput}
                onInput={(e) => editCode(e.currentTarget, e.currentTarget.value)}
              />
              <button
                type="button"
                class="tile si-send"
                disabled={countdown > 0 || email === ''}
                onClick={sendCode}
              >
                {countdown > 0 ? t('login.resend', { s: countdown }) : t('login.sendCode')}
              </button>
            </div>
          </div>
        )}
        <label class="si-remember">
          <input
            type="checkbox"
            checked={remember}
            onChange={(e) => setRemember(e.currentTarget.checked)}
          />
          <span>{t('login.remember')}</span>
        </label>
        {message && (
          <p role="alert" class={message.kind === 'ok' ? 'msg-ok' : 'msg-error'}>
            {message.text}
          </p>
        )}
        <button type="submit" class="pill-btn si-submit" disabled={busy || !config}>
          {busy ? t('common.loading') : t('login.submit')}
        </button>
        <div class="si-foot">
          <span>
            {t('login.noAccount')}{' '}
            <a class="si-reg" href={memberUrl(prefs.locale, 'register')} target="_blank" rel="noreferrer" onClick={once.link}>
              {t('login.register')}
            </a>
          </span>
          <a class="si-forgot" href={memberUrl(prefs.locale, 'forgot')} target="_blank" rel="noreferrer" onClick={once.link}>
            {t('login.forgot')}
          </a>
        </div>
      </form>
    </main>
  );
}
