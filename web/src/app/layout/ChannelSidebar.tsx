// The selected server's channels, text first, with their unread badges.

import { useTranslation } from 'react-i18next';
import type { Server } from '../../core/records/server';
import { IconVolume } from '../../brand/icons/Icons';
import { pluralKey } from '../../i18n/plural';
import { channelsOf } from '../shell/state';
import { badgeText } from './badges';
import styles from './AppLayout.module.css';

export interface ChannelSidebarProps {
  server: Server;
  selectedChannelId: string | null;
  unreads: Readonly<Record<string, number>>;
  onSelect: (channelId: string) => void;
}

export function ChannelSidebar({ server, selectedChannelId, unreads, onSelect }: ChannelSidebarProps) {
  const { t } = useTranslation();
  const count = channelsOf(server).length;
  return (
    <nav className={styles.channels} aria-label={server.name} data-region="channel-sidebar">
      <header className={styles.channelsHead}>
        <h2 className={styles.serverName}>{server.name}</h2>
        <p className={styles.serverSub}>{t(pluralKey('channelSidebar.channels', count), { count })}</p>
      </header>
      {server.categories.map((category) => (
        <section key={category.id} className={styles.category}>
          <h3 className={styles.categoryName}>{category.name}</h3>
          <ul className={styles.channelList}>
            {category.channels.map((channel) => {
              const active = channel.id === selectedChannelId;
              const badge = badgeText(unreads[channel.id] ?? 0);
              return (
                <li key={channel.id}>
                  <button
                    type="button"
                    className={`${styles.channel} ${active ? styles.channelActive : ''} ${badge ? styles.channelUnread : ''}`}
                    aria-current={active ? 'page' : undefined}
                    data-channel={channel.id}
                    onClick={() => onSelect(channel.id)}
                  >
                    <span className={styles.channelGlyph} aria-hidden="true">{channel.type === 'voice' ? <IconVolume size={14} /> : '#'}</span>
                    <span className={styles.channelName}>{channel.name}</span>
                    {badge ? <span className={styles.channelBadge} data-badge>{badge}</span> : null}
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      ))}
    </nav>
  );
}
