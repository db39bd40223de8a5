// The doors to the server's roles, its audit log and its bot; each closes this dialog first, so
// the next one opens on its own.

import { useTranslation } from 'react-i18next';
import { IconBot, IconHistory, IconLock, IconShield } from '../../brand/icons/Icons';
import type { SettingsRights } from './settingsRules';
import styles from './ServerSettings.module.css';

export function AccessTab({ rights, onClose, onOpenRoles, onOpenAudit, onOpenBot }: {
  rights: SettingsRights;
  onClose: () => void;
  onOpenRoles?: (() => void) | undefined;
  onOpenAudit?: (() => void) | undefined;
  onOpenBot?: (() => void) | undefined;
}) {
  const { t } = useTranslation();
  const tools = [
    { id: 'roles', label: 'channelSidebar.rolesAccess', sub: 'serverSettings.rolesSub', Icon: IconShield, open: rights.manageRoles ? onOpenRoles : undefined },
    { id: 'audit', label: 'channelSidebar.auditLog', sub: 'serverSettings.auditSub', Icon: IconHistory, open: rights.viewAudit ? onOpenAudit : undefined },
    { id: 'bot', label: 'channelSidebar.botSettings', sub: 'serverSettings.botSub', Icon: IconBot, open: rights.manageRoles ? onOpenBot : undefined },
  ];
  return (
    <div className={styles.stack} data-region="settings-access">
      <div className={styles.tools}>
        {tools.map(({ id, label, sub, Icon, open }) => (
          <button
            key={id}
            type="button"
            className={styles.tool}
            disabled={!open}
            data-tool={id}
            onClick={() => {
              if (!open) return;
              onClose();
              open();
            }}
          >
            <span className={styles.toolIcon} aria-hidden="true"><Icon size={20} /></span>
            <span className={styles.toolText}>
              <strong>{t(label)}</strong>
              <small>{t(sub)}</small>
            </span>
          </button>
        ))}
      </div>
      <section className={styles.note}>
        <IconLock size={18} />
        <div>
          <strong>{t('serverSettings.permissionsNote')}</strong>
          <p className={styles.sub}>{t('serverSettings.permissionsNoteSub')}</p>
        </div>
      </section>
    </div>
  );
}
