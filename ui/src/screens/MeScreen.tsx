import { openExternal } from '../api';
import { appVersion } from '../brand';
import { localeOptions } from '../locale';
import { useApp, type Preferences } from '../state';
import { InitialAvatar, LevelBadge, LocaleSelect, SettingsRow, type Option, SettingsSection } from '../widgets';
import { ChevronRightIcon, GiftIcon, HelpIcon, InfoIcon, KeyIcon, ReceiptIcon, UserIcon } from '../icons';
import { PrefSwitch } from './PrefSwitch';
import { SignOutButton } from './SignOutButton';
import { expiryLine, helpUrl, levelKey, memberUrl, useOnce, userName } from './shared';
import '../styles/screens.css';

export function MeScreen({ onAccount }: { onAccount: () => void }) {
  const { me, prefs, setPref, t, logout, toast } = useApp();
  const name = userName(me?.email);
  const chevron = <ChevronRightIcon />;
  const once = useOnce();
  // Built at click time so a language chosen a moment ago is used.
  const open = (page: string) => once(page, () => openExternal(memberUrl(prefs.locale, page)));
  const select = <K extends 'locale' | 'theme'>(pref: K, title: string, options: readonly Option<Preferences[K]>[]) => (
    <SettingsRow
      title={title}
      right={<LocaleSelect label={title} value={prefs[pref]} options={options} onChange={(v) => setPref(pref, v)} />}
    />
  );

  return (
    <main class="screen">
      <h1 class="sr-only">{t('tabs.settings')}</h1>
      <button type="button" class="hero me-head" data-opener="account" onClick={onAccount}>
        <InitialAvatar name={name} size={56} />
        <span class="grow col me-who">
          <span class="flexrow gap8">
            <span class="me-name ellipsis">{name}</span>
            <LevelBadge plus={!!me?.isVip} label={t(levelKey(me))} />
          </span>
          <span class="me-exp">{expiryLine(t, me)}</span>
        </span>
        <ChevronRightIcon />
      </button>
      <div class="sheet scroll with-dock stack me-sheet">
        <SettingsSection title={t('settings.mine')}>
          <SettingsRow
            icon={<ReceiptIcon size={18} />}
            title={t('settings.orders')}
            right={chevron}
            onClick={open('orders')}
          />
          <SettingsRow
            icon={<KeyIcon size={18} />}
            title={t('settings.password')}
            right={chevron}
            onClick={open('settings')}
          />
          <SettingsRow
            icon={<GiftIcon size={18} />}
            title={t('settings.invite')}
            right={chevron}
            onClick={open('invite')}
          />
        </SettingsSection>
        <SettingsSection title={t('settings.general')}>
          {select('locale', t('settings.language'), localeOptions)}
          {select('theme', t('settings.theme'), [
            { id: 'light', name: t('settings.themeLight') },
            { id: 'dark', name: t('settings.themeDark') },
            { id: 'system', name: t('settings.themeSystem') },
          ])}
          <PrefSwitch pref="autostart" title={t('settings.autostart')} />
          <PrefSwitch pref="autoconnect" title={t('settings.autoconnect')} />
          <PrefSwitch pref="trayOnClose" title={t('settings.tray')} />
        </SettingsSection>
        <SettingsSection title={t('settings.help')}>
          <SettingsRow
            icon={<HelpIcon size={18} />}
            title={t('settings.helpCenter')}
            right={chevron}
            onClick={once('help', () => openExternal(helpUrl(prefs.locale)))}
          />
          <SettingsRow
            icon={<UserIcon size={18} />}
            title={t('settings.ticket')}
            right={chevron}
            onClick={open('tickets')}
          />
          <SettingsRow
            icon={<ReceiptIcon size={18} />}
            title={t('settings.exportLog')}
            right={chevron}
            onClick={() => toast(t('common.soon'))}
          />
          <SettingsRow
            icon={<InfoIcon size={18} />}
            title={t('settings.update')}
            right={chevron}
            onClick={() => toast(t('settings.upToDate'))}
          />
          <SettingsRow
            icon={<InfoIcon size={18} />}
            title={t('settings.about')}
            desc={t('settings.version', { v: appVersion })}
          />
        </SettingsSection>
        <SignOutButton label={t('settings.switchAccount')} onClick={logout} />
        <p class="me-note">{t('settings.shellNote')}</p>
      </div>
    </main>
  );
}
