// The left rail: home under "Personal", then the member's servers under "Servers" with their unread
// badges, and the admin entry for admins; each entry names itself in a floating tooltip.

import { memo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { IconHome, IconPlus } from '../../brand/icons/Icons';
import { ServerIcon } from '../../core/media';
import type { Server } from '../../core/records/server';
import { channelsOf } from '../shell/state';
import { badgeText } from './badges';
import { serverUnreadTotal } from '../../server/sidebarRules';
import { serverSubLine } from '../../server/serverSubLine';
import { RailTooltip, useRailTooltip } from './RailTooltip';
import styles from './AppLayout.module.css';
import own from './RailTooltip.module.css';

export interface ServerRailProps {
  servers: readonly Server[];
  selectedServerId: string | null;
  homeActive: boolean;
  unreads: Readonly<Record<string, number>>;
  /** The channel on screen: it is being read, so it adds nothing to its server's badge. */
  visibleChannelId?: string | null;
  /** What the member muted: unread messages there give no server badge. */
  mutes?: { channelIds: ReadonlySet<string>; serverIds: ReadonlySet<string> };
  dmUnreadTotal: number;
  friendRequestCount: number;
  onHome: () => void;
  onSelect: (serverId: string) => void;
  /** Opens the create-server dialog. */
  onCreateServer: () => void;
  /** The admin console's entry, shown only to admins. */
  onAdmin?: (() => void) | undefined;
  /** The people-and-servers search, which only the narrow layout puts here. */
  search?: ReactNode;
}

export const ServerRail = memo(function ServerRail({ servers, selectedServerId, homeActive, unreads, visibleChannelId = null, mutes, dmUnreadTotal, friendRequestCount, onHome, onSelect, onCreateServer, onAdmin, search }: ServerRailProps) {
  const { t } = useTranslation();
  const homeBadge = badgeText(dmUnreadTotal + friendRequestCount);
  const { tip, bind } = useRailTooltip();
  const listed = servers.filter((s) => !s.preview);
  return (
    <nav className={styles.rail} aria-label={t('serverSidebar.servers')} data-region="server-rail">
      <span className={own.label} data-label="personal">{t('serverSidebar.personal')}</span>
      <button type="button" className={`${styles.railButton} ${homeActive ? styles.railActive : ''}`} aria-label={t('serverSidebar.home')} aria-current={homeActive ? 'page' : undefined} onClick={onHome} data-home {...bind(t('serverSidebar.home'), t('serverSidebar.homeSub'))}>
        <span className={styles.homeGlyph} aria-hidden="true"><IconHome size={22} /></span>
        {homeBadge ? <span className={styles.badge} data-badge>{homeBadge}</span> : null}
      </button>
      {search}
      <span className={styles.railRule} aria-hidden="true" />
      <span className={own.label} data-label="servers" title={`${t('serverSidebar.servers')} · ${listed.length}`}>
        <span data-label-text>{t('serverSidebar.servers')}</span>
        <span className={own.count} data-count>{listed.length}</span>
      </span>
      {listed.map((server) => {
        const active = !homeActive && server.id === selectedServerId;
        const badge = badgeText(serverUnreadTotal(channelsOf(server).map((c) => c.id), unreads, { visibleChannelId, mutedChannelIds: mutes?.channelIds, serverMuted: mutes?.serverIds.has(server.id) ?? false }));
        const sub = serverSubLine(server, t);
        return (
          <button
            key={server.id}
            type="button"
            className={`${styles.railButton} ${active ? styles.railActive : ''}`}
            aria-label={server.name}
            title={`${server.name} · ${sub}`}
            aria-current={active ? 'page' : undefined}
            data-server={server.id}
            onClick={() => onSelect(server.id)}
            {...bind(server.name, sub)}
          >
            <ServerIcon name={server.name} acronym={server.acronym} color={server.color} iconUrl={server.iconUrl} className={styles.serverIcon} />
            {badge ? <span className={styles.badge} data-badge>{badge}</span> : null}
          </button>
        );
      })}
      <span className={own.spacer} aria-hidden="true" />
      <button type="button" className={styles.railButton} aria-label={t('serverSidebar.createServer')} onClick={onCreateServer} data-action="rail-create-server" {...bind(t('serverSidebar.createServer'))}>
        <span className={styles.homeGlyph} aria-hidden="true"><IconPlus size={20} /></span>
      </button>
      {onAdmin ? (
        <button type="button" className={styles.railButton} aria-label={t('serverSidebar.adminPanel')} onClick={onAdmin} data-action="rail-admin" {...bind(t('serverSidebar.adminPanel'))}>
          <span className={own.admin} aria-hidden="true">⚙</span>
        </button>
      ) : null}
      <RailTooltip tip={tip} />
    </nav>
  );
});
