// The signed-in member at the bottom of the sidebar: status picker and sign-out.

import { memo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { UserAvatar } from '../../core/media';
import type { User } from '../../core/records/user';
import type { StatusChoice } from '../shell/handlers';
import styles from './AppLayout.module.css';

const CHOICES: StatusChoice[] = ['online', 'idle', 'dnd', 'invisible'];

export interface UserPanelProps {
  user: User;
  onSelectStatus: (status: StatusChoice) => void;
  onLogout: () => void;
  onOpenSettings?: () => void;
}

export const UserPanel = memo(function UserPanel({ user, onSelectStatus, onLogout, onOpenSettings }: UserPanelProps) {
  const { t } = useTranslation();
  const [picker, setPicker] = useState(false);
  const status = user.status || 'online';
  return (
    <div className={styles.userPanel} data-region="user-panel">
      <button type="button" className={styles.userButton} onClick={() => setPicker((open) => !open)} aria-expanded={picker} aria-label={t('homeMessenger.statusPickerTitle')}>
        <span className={styles.avatarWrap}>
          <UserAvatar userId={user.id} username={user.username} avatarUrl={user.avatarUrl ?? null} color={user.avatarColor} className={styles.avatar} />
          <span className={`${styles.dot} ${styles[`dot_${status}`] ?? ''}`} data-status={status} />
        </span>
        <span className={styles.userText}>
          <strong className={styles.userName}>{user.nickname || user.username}</strong>
          <span className={styles.userStatus}>{t(`status.${status}`)}</span>
        </span>
      </button>
      {onOpenSettings ? <button type="button" className={styles.logout} onClick={onOpenSettings} aria-label={t('serverSidebar.settings')} title={t('serverSidebar.settings')} data-action="open-settings">⚙</button> : null}
      <button type="button" className={styles.logout} onClick={onLogout}>{t('common.logout')}</button>
      {picker ? (
        <ul className={styles.statusMenu} role="menu" aria-label={t('homeMessenger.statusPickerTitle')}>
          {CHOICES.map((choice) => (
            <li key={choice}>
              <button
                type="button"
                role="menuitemradio"
                aria-checked={choice === status}
                className={styles.statusItem}
                data-choice={choice}
                onClick={() => {
                  setPicker(false);
                  onSelectStatus(choice);
                }}
              >
                <span className={`${styles.dot} ${styles[`dot_${choice}`] ?? ''}`} />
                {t(`homeMessenger.statusPicker.${choice}`)}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
});
