// The member's account menu, opened from the avatar in the user panel: status, custom status,
// settings, the admin console, leaving or deleting the open server, and a log-out that asks first.

import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import type { User } from '../../core/records/user';
import type { StatusChoice } from '../shell/handlers';
import { accountMenuBox } from './accountMenu';
import styles from './AccountMenu.module.css';
import shell from './AppLayout.module.css';

const CHOICES: StatusChoice[] = ['online', 'idle', 'dnd', 'invisible'];
export const CUSTOM_STATUS_MAX = 128;

export interface AccountMenuProps {
  user: User;
  trigger: RefObject<HTMLElement | null>;
  onClose: () => void;
  /** Resolves true when the service took the status; a refusal leaves the field as typed. */
  onSetStatus: (status: StatusChoice, customStatus?: string) => Promise<boolean> | void;
  onLogout: () => void;
  onOpenSettings?: (() => void) | undefined;
  onOpenAdmin?: (() => void) | undefined;
  currentServer?: { name: string; owned: boolean } | null | undefined;
  onLeaveOrDeleteServer?: (() => void) | undefined;
}

export function AccountMenu({ user, trigger, onClose, onSetStatus, onLogout, onOpenSettings, onOpenAdmin, currentServer, onLeaveOrDeleteServer }: AccountMenuProps) {
  const { t } = useTranslation();
  const menu = useRef<HTMLDivElement>(null);
  const status = user.status || 'online';
  // The draft starts from the saved custom status each time the menu opens.
  const [draft, setDraft] = useState(user.customStatus ?? '');
  const [askLogout, setAskLogout] = useState(false);
  const [box, setBox] = useState<ReturnType<typeof accountMenuBox> | null>(null);

  useLayoutEffect(() => {
    const place = () => {
      const anchor = trigger.current?.getBoundingClientRect();
      const own = menu.current;
      if (!anchor || !own) return;
      setBox(accountMenuBox(anchor, own.scrollHeight, window.innerWidth, window.innerHeight));
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [trigger, askLogout]);

  useLayoutEffect(() => {
    // A press or touch anywhere but the menu and its trigger closes it.
    const outside = (event: Event) => {
      const target = event.target as Node | null;
      if (target && (menu.current?.contains(target) || trigger.current?.contains(target))) return;
      onClose();
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    document.addEventListener('mousedown', outside);
    document.addEventListener('touchstart', outside);
    document.addEventListener('keydown', escape);
    return () => {
      document.removeEventListener('mousedown', outside);
      document.removeEventListener('touchstart', outside);
      document.removeEventListener('keydown', escape);
    };
  }, [trigger, onClose]);

  const saveCustom = async () => {
    const saved = await onSetStatus(status as StatusChoice, draft);
    if (saved !== false) onClose();
  };

  return (
    <div
      ref={menu}
      className={styles.menu}
      role="menu"
      aria-label={t('serverSidebar.profileSettings')}
      data-region="account-menu"
      style={box ? { left: box.left, top: box.top, width: box.width, maxHeight: box.maxHeight } : { visibility: 'hidden' }}
    >
      <div className={styles.head}>
        <span className={`${shell.dot} ${shell[`dot_${status}`] ?? ''} ${styles.headDot}`} data-status={status} />
        <span className={styles.headText}>
          <strong className={styles.name}>{user.nickname || user.username}</strong>
          <span className={styles.sub} data-custom-status>{user.customStatus || t(`status.${status}`)}</span>
        </span>
      </div>
      {CHOICES.map((choice) => (
        <button
          key={choice}
          type="button"
          role="menuitemradio"
          aria-checked={choice === status}
          className={styles.item}
          data-choice={choice}
          onClick={() => {
            onClose();
            void onSetStatus(choice);
          }}
        >
          <span className={`${shell.dot} ${shell[`dot_${choice}`] ?? ''} ${styles.itemDot}`} />
          {t(`homeMessenger.statusPicker.${choice}`)}
        </button>
      ))}
      <form
        className={styles.custom}
        onSubmit={(event) => {
          event.preventDefault();
          void saveCustom();
        }}
      >
        <input
          className={styles.customField}
          value={draft}
          maxLength={CUSTOM_STATUS_MAX}
          onChange={(event) => setDraft(event.target.value)}
          placeholder={t('serverSidebar.customStatus')}
          aria-label={t('serverSidebar.customStatus')}
          data-field="custom-status"
        />
        <button type="submit" className={styles.ok} data-action="save-custom-status">OK</button>
      </form>
      <div className={styles.rule} />
      {onOpenSettings ? (
        <button type="button" role="menuitem" className={styles.item} data-action="menu-settings" onClick={() => { onClose(); onOpenSettings(); }}>
          {t('serverSidebar.settings')}
        </button>
      ) : null}
      {user.role === 'admin' && onOpenAdmin ? (
        <button type="button" role="menuitem" className={styles.item} data-action="menu-admin" onClick={() => { onClose(); onOpenAdmin(); }}>
          {t('serverSidebar.adminPanel')}
        </button>
      ) : null}
      {currentServer && onLeaveOrDeleteServer ? (
        <button
          type="button"
          role="menuitem"
          className={styles.item}
          data-action={currentServer.owned ? 'delete-server' : 'leave-server'}
          onClick={() => {
            onClose();
            onLeaveOrDeleteServer();
          }}
        >
          {t(currentServer.owned ? 'serverSidebar.deleteCurrentServer' : 'serverSidebar.leaveCurrentServer')}
        </button>
      ) : null}
      {askLogout ? (
        <div className={styles.confirm} role="group" aria-label={t('serverSidebar.logoutQ')} data-region="logout-confirm">
          <span className={styles.confirmText}>{t('serverSidebar.logoutQ')}</span>
          <span className={styles.confirmButtons}>
            <button type="button" className={styles.danger} data-action="logout-confirm" onClick={onLogout} autoFocus>{t('common.logout')}</button>
            <button type="button" className={styles.cancel} data-action="logout-cancel" onClick={() => setAskLogout(false)}>{t('common.cancel')}</button>
          </span>
        </div>
      ) : (
        <button type="button" role="menuitem" className={`${styles.item} ${styles.itemDanger}`} data-action="logout" onClick={() => setAskLogout(true)}>
          {t('common.logout')}
        </button>
      )}
    </div>
  );
}
