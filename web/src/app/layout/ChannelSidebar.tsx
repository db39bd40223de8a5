// The selected server's channels, text first, with their unread badges and who is in each voice
// channel.

import { memo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Channel, ChannelOverride, ChannelType, RoleTag, Server } from '../../core/records/server';
import { IconBell, IconBellOff, IconSliders, IconVolume } from '../../brand/icons/Icons';
import { ServerIcon, serverIconCandidates } from '../../core/media';
import { Lightbox } from '../../chat/media/Lightbox';
import { pluralKey } from '../../i18n/plural';
import { channelsOf } from '../shell/state';
import { badgeText } from './badges';
import { VoiceOccupants } from '../../server/VoiceOccupants';
import { CreateChannelDialog } from '../../server/CreateChannelDialog';
import { channelBadgeCount } from '../../server/sidebarRules';
import type { VoiceParticipantEntry } from '../shell/state';
import own from '../../server/ChannelList.module.css';
import styles from './AppLayout.module.css';

export interface ChannelSidebarProps {
  server: Server;
  selectedChannelId: string | null;
  unreads: Readonly<Record<string, number>>;
  onSelect: (channelId: string) => void;
  voiceOccupancy?: Readonly<Record<string, readonly VoiceParticipantEntry[]>>;
  activeVoiceChannelId?: string | null;
  currentUserId?: string;
  /** Creates a channel in this server; rejects with the service's words. */
  onCreateChannel?: (name: string, type: ChannelType, options: { private: boolean; roleOverrides: ChannelOverride[] }) => Promise<Channel>;
  /** Double-click on a voice channel joins its call. */
  onVoiceChannelJoin?: (channelId: string) => void;
  speakingUserIds?: ReadonlySet<string>;
  /** The selected server's role tags, shown under the names of who is in a voice channel. */
  roleTags?: ReadonlyMap<string, RoleTag>;
  mutedChannelIds?: ReadonlySet<string>;
  /** Offered with it, each row mutes or unmutes its channel's notifications. */
  onToggleChannelMute?: (channelId: string) => void;
  /** Opens this server's settings dialog. */
  onOpenServerSettings?: () => void;
}

export const ChannelSidebar = memo(function ChannelSidebar({ server, selectedChannelId, unreads, onSelect, voiceOccupancy = {}, activeVoiceChannelId = null, currentUserId = '', onCreateChannel, onVoiceChannelJoin, speakingUserIds, roleTags, mutedChannelIds, onToggleChannelMute, onOpenServerSettings }: ChannelSidebarProps) {
  const { t } = useTranslation();
  const [creating, setCreating] = useState(false);
  const [viewingIcon, setViewingIcon] = useState(false);
  const owner = server.ownerId !== '' && server.ownerId === currentUserId;
  const canCreate = !server.preview && (owner || server.canManageChannels) && onCreateChannel !== undefined;
  const anyRight = owner || server.canManageRoles || server.canManageChannels || server.canViewAuditLog || server.canCreateInvites;
  const openSettings = !server.preview && anyRight ? onOpenServerSettings : undefined;
  const iconSource = serverIconCandidates(server.iconUrl)[0];
  // The empty list's button opens the settings where they can be opened, else the small create dialog.
  const createFirst = openSettings ?? (canCreate ? () => setCreating(true) : undefined);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const toggle = (id: string) => setCollapsed((now) => {
    const next = new Set(now);
    if (!next.delete(id)) next.add(id);
    return next;
  });
  const count = channelsOf(server).length;
  return (
    <nav className={styles.channels} aria-label={server.name} data-region="channel-sidebar">
      <header className={`${styles.channelsHead} ${own.head}`} data-settings={openSettings ? true : undefined}>
        <button type="button" className={own.headIcon} disabled={!iconSource} onClick={() => setViewingIcon(true)} aria-label={t('channelSidebar.openServerIcon')} title={t('channelSidebar.openServerIcon')} data-action="open-server-icon">
          <ServerIcon name={server.name} acronym={server.acronym} color={server.color} iconUrl={server.iconUrl} />
        </button>
        <div className={own.headText}>
          <h2 className={styles.serverName}>{server.name}</h2>
          <p className={styles.serverSub}>{t(pluralKey('channelSidebar.channels', count), { count })}</p>
        </div>
        {openSettings ? <button type="button" className={own.settings} onClick={openSettings} aria-label={t('serverSettings.title')} title={t('serverSettings.title')} data-action="open-server-settings"><IconSliders size={16} /></button> : null}
        {canCreate ? <button type="button" className={own.create} onClick={() => setCreating(true)} aria-label={t('channelSidebar.createChannel')} title={t('channelSidebar.createChannel')} data-action="create-channel">+</button> : null}
      </header>
      {viewingIcon && iconSource ? <Lightbox src={iconSource} kind="image" alt={server.name} onClose={() => setViewingIcon(false)} /> : null}
      {server.categories.length === 0 ? (
        <div className={own.empty} data-region="no-channels">
          <strong>{t('channelSidebar.noChannelsTitle')}</strong>
          <span>{t('channelSidebar.noChannelsDesc')}</span>
          <button type="button" disabled={!createFirst} onClick={createFirst}>{t('channelSidebar.createChannel')}</button>
        </div>
      ) : null}
      {creating && onCreateChannel ? <CreateChannelDialog serverId={server.id} onClose={() => setCreating(false)} onCreate={onCreateChannel} /> : null}
      {server.categories.map((category) => (
        <section key={category.id} className={styles.category} data-category={category.id}>
          <h3 className={styles.categoryName}>
            <button type="button" className={own.categoryToggle} aria-expanded={!collapsed.has(category.id)} onClick={() => toggle(category.id)}>
              <span>{category.name}</span>
              <span className={own.categoryCount}>{category.channels.length}</span>
              <span aria-hidden="true">{collapsed.has(category.id) ? '▶' : '▼'}</span>
            </button>
          </h3>
          {collapsed.has(category.id) ? null : <ul className={styles.channelList}>
            {category.channels.map((channel) => {
              const active = channel.id === selectedChannelId;
              const badge = badgeText(channelBadgeCount(unreads[channel.id], active));
              const occupants = channel.type === 'voice' ? voiceOccupancy[channel.id] ?? [] : [];
              const muted = mutedChannelIds?.has(channel.id) ?? false;
              const muteLabel = t(muted ? 'channelSidebar.enableChannelNotif' : 'channelSidebar.muteChannelNotif');
              return (
                <li key={channel.id} className={own.row} data-muted={muted || undefined} data-mutable={onToggleChannelMute ? true : undefined}>
                  <button
                    type="button"
                    className={`${styles.channel} ${active ? styles.channelActive : ''} ${badge ? styles.channelUnread : ''}`}
                    aria-current={active ? 'page' : undefined}
                    data-channel={channel.id}
                    onClick={() => onSelect(channel.id)}
                    onDoubleClick={channel.type === 'voice' && onVoiceChannelJoin ? () => onVoiceChannelJoin(channel.id) : undefined}
                    title={channel.type === 'voice' ? t('channelSidebar.doubleClickJoin') : undefined}
                  >
                    <span className={styles.channelGlyph} aria-hidden="true">{channel.type === 'voice' ? <IconVolume size={14} /> : '#'}</span>
                    <span className={styles.channelName}>{channel.name}</span>
                    {channel.id === activeVoiceChannelId ? <span className={own.connected} title={t('channelSidebar.youConnected')} data-connected /> : null}
                    {badge ? <span className={styles.channelBadge} data-badge>{badge}</span> : null}
                  </button>
                  {onToggleChannelMute ? (
                    <button type="button" className={own.mute} onClick={() => onToggleChannelMute(channel.id)} aria-label={muteLabel} title={muteLabel} aria-pressed={muted} data-action="toggle-channel-mute">
                      {muted ? <IconBellOff size={14} /> : <IconBell size={14} />}
                    </button>
                  ) : null}
                  {occupants.length > 0 ? <VoiceOccupants participants={occupants} currentUserId={currentUserId} speakingUserIds={speakingUserIds} roleTags={roleTags} /> : null}
                </li>
              );
            })}
          </ul>}
        </section>
      ))}
    </nav>
  );
});
