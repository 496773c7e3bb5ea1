import { useApp } from '../state';
import { PageHeader, SettingsRow, SettingsSection } from '../widgets';
import { SignOutButton } from './SignOutButton';
import '../styles/screens.css';

export function AccountPage({ onBack }: { onBack: () => void }) {
  const { me, t, logout } = useApp();
  return (
    <main class="screen">
      <PageHeader title={t('settings.account')} onBack={onBack} />
      <div class="scroll page-body stack">
        <SettingsSection>
          <SettingsRow title={t('settings.email')} desc={me?.email ?? ''} />
          <SettingsRow title={t('settings.devices')} desc={t('settings.devicesSoon')} />
        </SettingsSection>
        <SignOutButton label={t('settings.logout')} onClick={logout} />
      </div>
    </main>
  );
}
