import { useApp } from '../state';
import { SettingsRow, ToggleSwitch } from '../widgets';

type OnOff = 'lan' | 'excludeCn' | 'socks' | 'autostart' | 'autoconnect' | 'trayOnClose';

/** A settings row that switches one on/off preference; the switch is named like the row. */
export function PrefSwitch({ pref, title, desc }: { pref: OnOff; title: string; desc?: string }) {
  const { prefs, setPref } = useApp();
  return (
    <SettingsRow
      title={title}
      desc={desc}
      right={<ToggleSwitch checked={!!prefs[pref]} label={title} onChange={(v) => setPref(pref, v)} />}
    />
  );
}
