// The right-hand sidebar of a server: online and voice counts, messages this week, and the
// members ranked by the service with their time in voice and their message counts.

import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../core/api';
import { UserAvatar } from '../core/media';
import type { Server } from '../core/records/server';
import type { User } from '../core/records/user';
import { pluralKey } from '../i18n/plural';
import { messagesShort, voiceDuration } from './sidebarRules';
import styles from './ActivitySidebar.module.css';

export interface ActivityEntry {
  userId: string;
  username: string;
  avatarUrl?: string | null;
  voiceSeconds: number;
  messageCount: number;
}

function entriesOf(raw: readonly unknown[]): ActivityEntry[] {
  const out: ActivityEntry[] = [];
  for (const item of raw) {
    const o = item as Record<string, unknown> | null;
    if (!o || typeof o.userId !== 'string') continue;
    const count = typeof o.messageCount === 'number' ? o.messageCount : typeof o.messages === 'number' ? o.messages : 0;
    out.push({
      userId: o.userId,
      username: typeof o.username === 'string' ? o.username : o.userId.slice(0, 8),
      avatarUrl: typeof o.avatarUrl === 'string' ? o.avatarUrl : null,
      voiceSeconds: typeof o.voiceSeconds === 'number' ? o.voiceSeconds : 0,
      messageCount: count,
    });
  }
  return out;
}

export interface ActivitySidebarProps {
  server: Server;
  /** The latest list the gateway delivered for this server; it replaces the one loaded here. */
  liveActivity: readonly unknown[];
  users: readonly User[];
  onlineIds: ReadonlySet<string>;
  /** The frame's own placement class. */
  className?: string;
}

export function ActivitySidebar({ server, liveActivity, users, onlineIds, className }: ActivitySidebarProps) {
  const { t } = useTranslation();
  const [loaded, setLoaded] = useState<{ serverId: string; entries: ActivityEntry[]; messagesWeek: number; memberCount: number } | null>(null);
  const [query, setQuery] = useState('');
  useEffect(() => {
    let live = true;
    void Promise.all([api.serverActivity({ id: server.id }), api.serverStats({ id: server.id })]).then(([activity, stats]) => {
      if (!live) return;
      const s = stats as unknown as Record<string, unknown>;
      setLoaded({ serverId: server.id, entries: entriesOf(activity), messagesWeek: Number(s.messagesWeek) || 0, memberCount: Number(s.memberCount) || 0 });
    });
    return () => {
      live = false;
    };
  }, [server.id]);

  const usersById = useMemo(() => new Map(users.map((u) => [u.id, u])), [users]);
  const entries = liveActivity.length > 0 ? entriesOf(liveActivity) : loaded?.serverId === server.id ? loaded.entries : [];
  const needle = query.trim().toLocaleLowerCase();
  const shown = needle
    ? entries.filter((e) => {
        const user = usersById.get(e.userId);
        return [user?.username ?? e.username, user?.nickname ?? '', user?.email ?? ''].some((s) => s.toLocaleLowerCase().includes(needle));
      })
    : entries;
  const online = server.onlineCount || users.filter((u) => u.status && u.status !== 'offline').length;
  const total = server.memberCount || loaded?.memberCount || users.length;
  const week = loaded?.serverId === server.id ? loaded.messagesWeek : 0;

  return (
    <aside className={`${className ?? ''} ${styles.aside}`} data-region="activity">
      <h2 className={styles.title}>{t('memberSidebar.activity')}</h2>
      <p className={styles.line}>
        {t('memberSidebar.onlineOfTotal', { online, total })}
        {server.voiceCount > 0 ? ` · ${t('memberSidebar.inVoiceCount', { count: server.voiceCount })}` : ''}
      </p>
      {week > 0 ? <p className={styles.line}>{week} {t(pluralKey('memberSidebar.messagesWeekLine', week))}</p> : null}
      <input className={styles.search} type="search" value={query} onChange={(e) => setQuery(e.target.value)} placeholder={t('memberSidebar.searchMember')} aria-label={t('memberSidebar.searchMember')} />
      {entries.length === 0 ? <p className={styles.empty}>{t('memberSidebar.noActivity')}</p> : null}
      {entries.length > 0 && shown.length === 0 ? <p className={styles.empty}>{t('memberSidebar.memberNotFound')}</p> : null}
      <ul className={styles.list} data-region="member-list">
        {shown.map((entry) => {
          const user = usersById.get(entry.userId);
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
                <span className={styles.meta}>
                  {entry.voiceSeconds > 0 ? <span>{t('memberSidebar.voiceDuration', { duration })}</span> : null}
                  <span title={t(pluralKey('memberSidebar.messages', entry.messageCount), { count: entry.messageCount })}>{t('memberSidebar.messagesShort', { count: messagesShort(entry.messageCount) })}</span>
                </span>
              </span>
            </li>
          );
        })}
      </ul>
    </aside>
  );
}
