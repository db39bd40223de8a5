// The right-hand sidebar of a server: online and voice counts, messages this week, and the
// members ranked by the service with their time in voice and their message counts; collapsed,
// three figures in a narrow strip.

import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { UserAvatar } from '../core/media';
import { useOpenProfile } from '../social/ProfileOpener';
import { activityFor, type ActivityList, type RoleTag, type Server } from '../core/records/server';
import type { StatusMap, User } from '../core/records/user';
import { pluralKey } from '../i18n/plural';
import { matchesUserQuery } from '../social/userSearch';
import { RoleBadge } from './RoleBadge';
import { messagesShort, onlineOfTotal, voiceDuration } from './sidebarRules';
import styles from './ActivitySidebar.module.css';

export interface ActivitySidebarProps {
  server: Server;
  /** The panel data the shell read for this server (and the gateway's pulses since). */
  activity: ActivityList;
  stats: Readonly<Record<string, unknown>>;
  roleTags?: ReadonlyMap<string, RoleTag>;
  users: readonly User[];
  onlineIds: ReadonlySet<string>;
  /** Live statuses from the gateway; they win over the users' records. */
  statuses?: StatusMap;
  collapsed?: boolean;
  onCollapsedChange?: (collapsed: boolean) => void;
  /** Reads the list again after a failed load. */
  onRetry?: () => void;
  /** The frame's own placement class. */
  className?: string;
}

const figure = (stats: Readonly<Record<string, unknown>>, key: string): number => {
  const value = stats[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
};

const NO_STATUSES: StatusMap = {};

export function ActivitySidebar({ server, activity, stats, roleTags, users, onlineIds, statuses = NO_STATUSES, collapsed = false, onCollapsedChange, onRetry, className }: ActivitySidebarProps) {
  const { t } = useTranslation();
  const [query, setQuery] = useState('');
  const openProfile = useOpenProfile();
  const usersById = useMemo(() => new Map(users.map((u) => [u.id, u])), [users]);
  // A list read for another server never stands under this one.
  const list = activityFor(activity, server.id);
  const entries = list.entries;
  // The people search's own rule: "@" asks for the nickname alone, Russian letters fold by Russian rules.
  const shown = query.trim()
    ? entries.filter((e) => {
        const user = usersById.get(e.userId);
        return matchesUserQuery(user ? { username: user.username, nickname: user.nickname, email: user.email ?? null } : { username: e.username }, query);
      })
    : entries;
  const { online, total } = onlineOfTotal(stats, users);
  const inVoice = figure(stats, 'voiceCount') || server.voiceCount;
  const week = figure(stats, 'messagesWeek') || server.messagesWeek || 0;
  const base = `${className ?? ''} ${styles.aside}`;

  if (collapsed) {
    const onlineTip = t('memberSidebar.onlineOfTotal', { online, total });
    const voiceTip = t('memberSidebar.inVoiceCount', { count: inVoice });
    const weekTip = t('memberSidebar.messagesWeekTip');
    return (
      <aside className={`${base} ${styles.collapsed}`} data-region="activity" data-server={server.id} data-collapsed="true">
        <button type="button" className={styles.toggle} onClick={() => onCollapsedChange?.(false)} aria-label={t('memberSidebar.expand')} title={t('memberSidebar.expand')} data-action="activity-expand">‹</button>
        <span className={styles.metric} title={onlineTip} aria-label={onlineTip} data-metric="online"><span className={styles.metricDot} aria-hidden="true" />{online}</span>
        <span className={styles.metric} title={voiceTip} aria-label={voiceTip} data-metric="voice"><span aria-hidden="true">🔊</span>{inVoice}</span>
        <span className={styles.metric} title={weekTip} aria-label={weekTip} data-metric="week"><span aria-hidden="true">✉</span>{week > 99 ? '99+' : week}</span>
      </aside>
    );
  }

  return (
    <aside className={base} data-region="activity" data-server={server.id} data-activity={list.status}>
      <div className={styles.head}>
        <h2 className={styles.title}>{t('memberSidebar.activity')}</h2>
        {onCollapsedChange ? (
          <button type="button" className={styles.toggle} onClick={() => onCollapsedChange(true)} aria-label={t('memberSidebar.collapse')} title={t('memberSidebar.collapse')} data-action="activity-collapse">›</button>
        ) : null}
      </div>
      <p className={styles.line}>
        {t('memberSidebar.onlineOfTotal', { online, total })}
        {inVoice > 0 ? ` · ${t('memberSidebar.inVoiceCount', { count: inVoice })}` : ''}
      </p>
      {week > 0 ? <p className={styles.line}>{week} {t(pluralKey('memberSidebar.messagesWeekLine', week))}</p> : null}
      <input className={styles.search} type="search" value={query} onChange={(e) => setQuery(e.target.value)} placeholder={t('memberSidebar.searchMember')} aria-label={t('memberSidebar.searchMember')} />
      {list.status === 'failed' ? (
        <div className={styles.failed} role="alert" data-region="activity-failed">
          <p className={styles.empty}>{t('appLayout.loadFailed')}</p>
          {onRetry ? <button type="button" className={styles.retry} onClick={onRetry} data-action="activity-retry">{t('common.retry')}</button> : null}
        </div>
      ) : null}
      {list.status === 'loaded' && entries.length === 0 ? <p className={styles.empty} data-region="no-activity">{t('memberSidebar.noActivity')}</p> : null}
      {entries.length > 0 && shown.length === 0 ? <p className={styles.empty}>{t('memberSidebar.memberNotFound')}</p> : null}
      <ul className={styles.list} data-region="member-list">
        {shown.map((entry) => {
          const user = usersById.get(entry.userId);
          const tag = roleTags?.get(entry.userId);
          const status = statuses[entry.userId]?.status ?? user?.status ?? (onlineIds.has(entry.userId) ? 'online' : 'offline');
          const on = status !== 'offline' && status !== 'invisible';
          const duration = voiceDuration(entry.voiceSeconds).map((p) => t(`memberSidebar.duration_${p.unit}`, { value: p.value })).join(' ');
          return (
            <li key={entry.userId} className={styles.entry} data-user={entry.userId} style={{ cursor: 'pointer' }} onClick={(e) => openProfile(entry.userId, e.currentTarget)}>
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
