// The right-hand sidebar of a server: online and voice counts, messages this week, and the
// members ranked by the service with their time in voice and their message counts.

import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { UserAvatar } from '../core/media';
import type { RecentActivity, RoleTag, Server } from '../core/records/server';
import type { User } from '../core/records/user';
import { pluralKey } from '../i18n/plural';
import { RoleBadge } from './RoleBadge';
import { messagesShort, voiceDuration } from './sidebarRules';
import styles from './ActivitySidebar.module.css';

export interface ActivitySidebarProps {
  server: Server;
  /** The panel data the shell read for this server (and the gateway's pulses since). */
  activity: readonly RecentActivity[];
  stats: Readonly<Record<string, unknown>>;
  roleTags?: ReadonlyMap<string, RoleTag>;
  users: readonly User[];
  onlineIds: ReadonlySet<string>;
  /** The frame's own placement class. */
  className?: string;
}

const figure = (stats: Readonly<Record<string, unknown>>, key: string): number => {
  const value = stats[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
};

export function ActivitySidebar({ server, activity, stats, roleTags, users, onlineIds, className }: ActivitySidebarProps) {
  const { t } = useTranslation();
  const [query, setQuery] = useState('');
  const usersById = useMemo(() => new Map(users.map((u) => [u.id, u])), [users]);
  const entries = activity;
  const needle = query.trim().toLocaleLowerCase();
  const shown = needle
    ? entries.filter((e) => {
        const user = usersById.get(e.userId);
        return [user?.username ?? e.username, user?.nickname ?? '', user?.email ?? ''].some((s) => s.toLocaleLowerCase().includes(needle));
      })
    : entries;
  const online = figure(stats, 'onlineCount') || server.onlineCount || users.filter((u) => u.status && u.status !== 'offline').length;
  const total = figure(stats, 'memberCount') || server.memberCount || users.length;
  const inVoice = figure(stats, 'voiceCount') || server.voiceCount;
  const week = figure(stats, 'messagesWeek') || server.messagesWeek || 0;

  return (
    <aside className={`${className ?? ''} ${styles.aside}`} data-region="activity" data-server={server.id}>
      <h2 className={styles.title}>{t('memberSidebar.activity')}</h2>
      <p className={styles.line}>
        {t('memberSidebar.onlineOfTotal', { online, total })}
        {inVoice > 0 ? ` · ${t('memberSidebar.inVoiceCount', { count: inVoice })}` : ''}
      </p>
      {week > 0 ? <p className={styles.line}>{week} {t(pluralKey('memberSidebar.messagesWeekLine', week))}</p> : null}
      <input className={styles.search} type="search" value={query} onChange={(e) => setQuery(e.target.value)} placeholder={t('memberSidebar.searchMember')} aria-label={t('memberSidebar.searchMember')} />
      {entries.length === 0 ? <p className={styles.empty}>{t('memberSidebar.noActivity')}</p> : null}
      {entries.length > 0 && shown.length === 0 ? <p className={styles.empty}>{t('memberSidebar.memberNotFound')}</p> : null}
      <ul className={styles.list} data-region="member-list">
        {shown.map((entry) => {
          const user = usersById.get(entry.userId);
          const tag = roleTags?.get(entry.userId);
          const status = user?.status ?? (onlineIds.has(entry.userId) ? 'online' : 'offline');
          const on = status !== 'offline' && status !== 'invisible';
          const duration = voiceDuration(entry.voiceSeconds).map((p) => t(`memberSidebar.duration_${p.unit}`, { value: p.value })).join(' ');
          return (
            <li key={entry.userId} className={styles.entry} data-user={entry.userId}>
              <span className={styles.avatarWrap} title={t(on ? 'memberSidebar.onlineTip' : 'memberSidebar.offlineTip')}>
                <UserAvatar userId={entry.userId} username={user?.username ?? entry.username} avatarUrl={user?.avatarUrl ?? entry.avatarUrl ?? null} color={user?.avatarColor ?? null} className={styles.avatar} />
                <span className={styles.dot} data-status={status} />
              </span>
              <span className={styles.text}>
                <strong className={styles.name}>{user?.nickname || user?.username || entry.username}</strong>
                <RoleBadge tag={tag} variant="block" />
                <span className={styles.meta}>
                  {entry.voiceSeconds > 0 ? <span>{t('memberSidebar.voiceDuration', { duration })}</span> : null}
                  <span title={t(pluralKey('memberSidebar.messages', entry.messages), { count: entry.messages })}>{t('memberSidebar.messagesShort', { count: messagesShort(entry.messages) })}</span>
                </span>
              </span>
            </li>
          );
        })}
      </ul>
    </aside>
  );
}
