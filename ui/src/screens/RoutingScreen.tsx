import { useEffect, useRef, useState } from 'preact/hooks';
import { useApp } from '../state';
import { PageHeader, RadioGroup, SettingsSection } from '../widgets';
import { CheckIcon } from '../icons';
import type { RouteMode } from '../core';
import type { ClientKey } from '../locale';
import { PrefSwitch } from './PrefSwitch';
import { parsePort } from './rules';
import { changeMode } from './shared';
import '../styles/screens.css';

const modes: readonly RouteMode[] = ['smart', 'global'];

// Name and description of each mode card and switch.
const texts: Record<RouteMode | 'lan' | 'excludeCn' | 'socks', readonly [ClientKey, ClientKey]> = {
  smart: ['route.smart', 'route.smartDesc'],
  global: ['route.global', 'route.globalDesc'],
  lan: ['route.lan', 'route.lanDesc'],
  excludeCn: ['route.cn', 'route.cnDesc'],
  socks: ['route.socks', 'route.socksDesc'],
};

export function RoutingScreen({ onBack }: { onBack: () => void }) {
  const app = useApp();
  const { prefs, setPref, t } = app;
  const [portText, setPortText] = useState(() => String(prefs.socksPort));
  const [copied, setCopied] = useState(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const valid = parsePort(portText) !== null;

  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const editPort = (text: string) => {
    setPortText(text);
    const port = parsePort(text);
    if (port !== null) setPref('socksPort', port);
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(`127.0.0.1:${prefs.socksPort}`);
    } catch {
      return; // a refused clipboard stays silent
    }
    setCopied(true);
    timers.current.push(setTimeout(() => setCopied(false), 1800));
  };

  const toggle = (pref: 'lan' | 'excludeCn' | 'socks') => (
    <PrefSwitch pref={pref} title={t(texts[pref][0])} desc={t(texts[pref][1])} />
  );

  const card = (mode: RouteMode) => {
    const on = prefs.mode === mode;
    return (
      <button
        key={mode}
        type="button"
        role="radio"
        aria-checked={on}
        class={'tile rt-card' + (on ? ' is-on' : '')}
        onClick={() => changeMode(app, mode)}
      >
        {on && (
          <span class="rt-check">
            <CheckIcon />
          </span>
        )}
        <span class="xbold">{t(texts[mode][0])}</span>
        <span class="small muted">{t(texts[mode][1])}</span>
      </button>
    );
  };

  return (
    <main class="screen">
      <PageHeader title={t('route.title')} onBack={onBack} />
      <div class="scroll page-body stack">
        <div class="stack8">
          <h2 class="caps-title" id="rt-mode">
            {t('route.mode')}
          </h2>
          <RadioGroup<RouteMode>
            ids={modes}
            value={prefs.mode}
            onChange={(mode) => changeMode(app, mode)}
            labelledBy="rt-mode"
            class="rt-cards"
          >
            {modes.map(card)}
          </RadioGroup>
        </div>
        <SettingsSection title={t('route.tunnel')}>
          {toggle('lan')}
          {toggle('excludeCn')}
        </SettingsSection>
        <SettingsSection title={t('route.local')}>
          {toggle('socks')}
          {prefs.socks && (
            <div class="rt-port">
              <label for="port" class="small bold">
                {t('route.port')}
              </label>
              <div class="flexrow gap8">
                <input
                  id="port"
                  class="field grow"
                  inputMode="numeric"
                  value={portText}
                  aria-invalid={!valid}
                  aria-describedby={valid ? undefined : 'port-error'}
                  aria-errormessage={valid ? undefined : 'port-error'}
                  onInput={(e) => editPort(e.currentTarget.value)}
                />
                <button type="button" class="pill-btn rt-copy" disabled={!valid} onClick={() => void copy()}>
                  {t(copied ? 'route.copied' : 'route.copy')}
                </button>
              </div>
              {!valid && (
                <p id="port-error" role="alert" class="msg-error small">
                  {t('route.portInvalid')}
                </p>
              )}
            </div>
          )}
        </SettingsSection>
      </div>
    </main>
  );
}
