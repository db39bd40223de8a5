// One server's administration: its identity, its channels and their role rules, its invites, and
// the doors to roles, the audit log and the bot. The shell carries out the server-level changes
// through the callbacks; a missing callback leaves its control disabled.

import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { IconMessageSquare, IconShield, IconSliders, IconUsers } from '../../brand/icons/Icons';
import { ServerIcon } from '../../core/media';
import type { Channel, ChannelOverride, ChannelType, Server } from '../../core/records/server';
import type { User } from '../../core/records/user';
import { backdropHandlers } from '../../core/dialog/backdropDismiss';
import { settingsCalls, type SettingsCalls } from './settingsCalls';
import { settingsRights, settingsTabs, type SettingsTab } from './settingsRules';
import { OverviewTab } from './OverviewTab';
import { ChannelsTab } from './ChannelsTab';
import { InvitesTab, NO_INVITE, type InviteState } from './InvitesTab';
import { AccessTab } from './AccessTab';
import styles from './ServerSettings.module.css';

export interface ServerSettingsModalProps {
  server: Server;
  currentUser: User;
  friends?: readonly User[];
  /** Where invite links lead: the site, also from the desktop app. */
  siteOrigin: string;
  onClose: () => void;
  onUpdateServerSettings?: (changes: { name: string; username?: string; isPublic: boolean }) => Promise<void>;
  onUploadIcon?: (file: File, onProgress: (percent: number) => void) => Promise<unknown>;
  onCreateChannel?: (name: string, type: ChannelType, options: { private: boolean; roleOverrides: ChannelOverride[] }) => Promise<unknown>;
  onUpdateChannel?: (channelId: string, changes: { name: string; type: ChannelType; private: boolean }) => Promise<unknown>;
  onDeleteChannel?: (channel: Channel) => Promise<void>;
  onLeaveServer?: (server: Server) => Promise<void>;
  onDeleteServer?: (server: Server) => Promise<void>;
  onOpenRoles?: () => void;
  onOpenAudit?: () => void;
  onOpenBot?: () => void;
  calls?: SettingsCalls;
}

const TAB_ICONS = { overview: IconSliders, channels: IconMessageSquare, invites: IconUsers, access: IconShield } as const;

export function ServerSettingsModal(props: ServerSettingsModalProps) {
  const { server, currentUser, onClose, calls = settingsCalls } = props;
  const { t } = useTranslation();
  const rights = useMemo(() => settingsRights(server, currentUser.id), [server, currentUser.id]);
  const tabs = settingsTabs(rights);
  const [tab, setTab] = useState<SettingsTab>('overview');
  const shown = tabs.includes(tab) ? tab : 'overview';
  // The invite link and the friends picked outlive a switch of tabs; another server starts afresh.
  const [invite, setInvite] = useState<InviteState>(NO_INVITE);
  const [inviteOf, setInviteOf] = useState(server.id);
  if (inviteOf !== server.id) {
    setInviteOf(server.id);
    setInvite(NO_INVITE);
  }

  // Escape closes, unless a confirmation on top of the dialog takes it first.
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented && !document.querySelector('[data-region="leave-server"]')) onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      before?.focus();
    };
  }, [onClose]);

  const title = t('serverSettings.title');
  return (
    <div className={styles.backdrop} {...backdropHandlers(onClose)} data-region="server-settings">
      <div className={styles.dialog} role="dialog" aria-modal="true" aria-label={`${title}: ${server.name}`} data-tab={shown}>
        <header className={styles.head}>
          <span className={styles.headIcon}><ServerIcon name={server.name} acronym={server.acronym} color={server.color} iconUrl={server.iconUrl} /></span>
          <div className={styles.headText}>
            <span className={styles.eyebrow}>{t('serverSettings.eyebrow')}</span>
            <h2 className={styles.title}>{server.name}</h2>
          </div>
          <button type="button" className={styles.close} aria-label={t('common.close')} title={t('common.close')} onClick={onClose}>×</button>
        </header>
        <div className={styles.tabs} role="tablist" aria-label={t('serverSettings.sections')}>
          {tabs.map((id) => {
            const Icon = TAB_ICONS[id];
            return (
              <button key={id} type="button" role="tab" aria-selected={id === shown} className={styles.tab} data-settings-tab={id} onClick={() => setTab(id)}>
                <Icon size={16} />
                <span>{t(`serverSettings.${id}`)}</span>
              </button>
            );
          })}
        </div>
        <div className={styles.body} role="tabpanel" aria-label={t(`serverSettings.${shown}`)}>
          {shown === 'overview' ? (
            <OverviewTab server={server} rights={rights} onClose={onClose} onUpdateServerSettings={props.onUpdateServerSettings} onUploadIcon={props.onUploadIcon} onLeaveServer={props.onLeaveServer} onDeleteServer={props.onDeleteServer} />
          ) : shown === 'channels' ? (
            <ChannelsTab server={server} rights={rights} calls={calls} onCreateChannel={props.onCreateChannel} onUpdateChannel={props.onUpdateChannel} onDeleteChannel={props.onDeleteChannel} />
          ) : shown === 'invites' ? (
            <InvitesTab server={server} rights={rights} calls={calls} friends={props.friends ?? []} siteOrigin={props.siteOrigin} state={invite} onChange={setInvite} />
          ) : (
            <AccessTab rights={rights} onClose={onClose} onOpenRoles={props.onOpenRoles} onOpenAudit={props.onOpenAudit} onOpenBot={props.onOpenBot} />
          )}
        </div>
      </div>
    </div>
  );
}
