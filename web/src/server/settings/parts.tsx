// Small controls the settings tabs share: a role's colour dot, the text/voice switch and the
// three-way inherit/allow/deny control.

import { useTranslation } from 'react-i18next';
import type { ChannelType } from '../../core/records/server';
import { safeColour, type Tristate } from './settingsRules';
import styles from './ServerSettings.module.css';

/** A role's colour; one that is not `#rrggbb` is drawn in the neutral colour, never put into a style. */
export function RoleDot({ color }: { color: string }) {
  const safe = safeColour(color);
  return <span className={styles.dot} style={safe ? { background: safe } : undefined} aria-hidden="true" />;
}

export function TypeSwitch({ value, disabled, onChange }: { value: ChannelType; disabled: boolean; onChange: (type: ChannelType) => void }) {
  const { t } = useTranslation();
  return (
    <div className={styles.switch} role="group" aria-label={t('channelSidebar.channelType')}>
      {(['text', 'voice'] as const).map((type) => (
        <button key={type} type="button" aria-pressed={value === type} disabled={disabled} onClick={() => onChange(type)} data-type={type}>
          {t(type === 'text' ? 'channelSidebar.typeText' : 'channelSidebar.typeVoice')}
        </button>
      ))}
    </div>
  );
}

const SEGMENTS: ReadonlyArray<{ value: Tristate; mark: string; key: string; name: string }> = [
  { value: null, mark: '—', key: 'serverSettings.permissionInherit', name: 'inherit' },
  { value: true, mark: '✓', key: 'serverSettings.permissionAllow', name: 'allow' },
  { value: false, mark: '×', key: 'serverSettings.permissionDeny', name: 'deny' },
];

export function TristateControl({ value, label, disabled, onChange }: { value: Tristate; label: string; disabled: boolean; onChange: (value: Tristate) => void }) {
  const { t } = useTranslation();
  return (
    <div className={styles.tristate} role="group" aria-label={label} data-value={value === null ? 'inherit' : value ? 'allow' : 'deny'}>
      {SEGMENTS.map((segment) => (
        <button key={segment.name} type="button" aria-pressed={value === segment.value} title={`${label}: ${t(segment.key)}`} aria-label={`${label}: ${t(segment.key)}`} disabled={disabled} onClick={() => onChange(segment.value)} data-segment={segment.name}>
          {segment.mark}
        </button>
      ))}
    </div>
  );
}

export function PermissionLegend() {
  const { t } = useTranslation();
  return (
    <div className={styles.legend}>
      {SEGMENTS.map((segment) => <span key={segment.name}><b>{segment.mark}</b> {t(segment.key)}</span>)}
    </div>
  );
}
