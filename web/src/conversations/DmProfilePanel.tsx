// The other member's profile over the conversation: read from the service each time it opens (an
// answer for a member it no longer shows is dropped), with the actions a conversation offers.

import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Message } from '../core/records/message';
import type { User } from '../core/records/user';
import { UserAvatar } from '../core/media/UserAvatar';
import { structuredContent } from '../chat/content/structured';
import { dmCalls, type DmProfile } from './dmCalls';
import styles from './DmChatView.module.css';

export interface DmProfilePanelProps {
  user: User;
  presence: { status: string; customStatus?: string };
  isFriend: boolean;
  blockedByMe: boolean;
  blocked: boolean;
  callActive: boolean;
  messages: readonly Message[];
  loadProfile?: (userId: string) => Promise<DmProfile>;
  onClose: () => void;
  onMessage: () => void;
  onCall: () => void;
  onBlock: () => void;
  onUnblock: () => void;
  onAddFriend: () => void;
  onClear: () => void;
  tasksOnly: boolean;
  onToggleTasksOnly: () => void;
  /** Opens the conversation's photos and videos. */
  onOpenMedia: () => void;
  onJump: (messageId: string) => void;
}

/** Keeps the answer only when it is for the member shown when it arrives. */
export function useProfileFor(userId: string, load: (userId: string) => Promise<DmProfile>): { profile: DmProfile | null; loading: boolean } {
  const [state, setState] = useState<{ for: string; profile: DmProfile | null; loading: boolean }>({ for: userId, profile: null, loading: true });
  const shown = useRef(userId);
  shown.current = userId;
  useEffect(() => {
    setState({ for: userId, profile: null, loading: true });
    load(userId).then(
      (profile) => { if (shown.current === userId) setState({ for: userId, profile, loading: false }); },
      () => { if (shown.current === userId) setState({ for: userId, profile: null, loading: false }); },
    );
  }, [userId, load]);
  return state.for === userId ? state : { profile: null, loading: true };
}

const defaultLoad = (userId: string) => dmCalls.profile!({ userId });

export function DmProfilePanel(props: DmProfilePanelProps) {
  const { t, i18n } = useTranslation();
  const { profile, loading } = useProfileFor(props.user.id, props.loadProfile ?? defaultLoad);
  const [tasksOpen, setTasksOpen] = useState(false);
  const [moreOpen, setMoreOpen] = useState(false);
  const user = { ...props.user, ...pick(profile) };
  const status = profile?.presenceStatus || props.presence.status;
  const custom = profile?.customStatus ?? props.presence.customStatus;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') props.onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [props]);

  const counts = useMemo(() => {
    let photos = 0;
    let videos = 0;
    const tasks: Array<{ id: string; title: string }> = [];
    for (const m of props.messages) {
      if (m.deleted) continue;
      const type = m.attachmentType ?? '';
      if (type.startsWith('image/')) photos += 1;
      else if (type.startsWith('video/')) videos += 1;
      const structured = structuredContent(m.content);
      if (structured?.kind === 'tasks') tasks.push({ id: m.id, title: structured.task.title });
    }
    return { photos, videos, tasks };
  }, [props.messages]);
  const clearable = props.messages.some((m) => !m.deleted || m.attachmentUrl);
  const since = user.createdAt ? new Date(user.createdAt) : null;
  const sinceText = since && !Number.isNaN(since.getTime())
    ? since.toLocaleDateString(i18n.language === 'en' ? 'en-US' : 'ru-RU', { day: 'numeric', month: 'long', year: 'numeric' })
    : '-';
  const statusLabel = status === 'online' || status === 'idle' || status === 'dnd' ? t(`status.${status}`) : t('status.offline');
  const name = user.nickname || user.username;

  return (
    <div className={styles.backdrop} onClick={props.onClose} data-region="dm-profile">
      <div className={styles.panel} role="dialog" aria-modal="true" aria-label={name} onClick={(e) => e.stopPropagation()}>
        <button type="button" className={styles.close} onClick={props.onClose} aria-label={t('common.close')}>×</button>
        <span className={styles.panelAvatar}><UserAvatar userId={user.id} username={user.username} avatarUrl={user.avatarUrl ?? null} color={user.avatarColor ?? null} /></span>
        <h3 className={styles.panelName}>{user.username}</h3>
        {user.nickname ? <p className={styles.introHandle}>@{user.nickname}</p> : null}
        <div className={styles.panelActions}>
          <button type="button" className={styles.button} onClick={props.onMessage}>{t('dm.profileMessage')}</button>
          {props.isFriend ? <span className={styles.badge}>{t('profileCard.inFriends')}</span> : (
            <button type="button" className={styles.button} disabled={props.blocked} onClick={props.onAddFriend}>{t('profileCard.addFriend')}</button>
          )}
          {props.blockedByMe
            ? <button type="button" className={styles.button} onClick={props.onUnblock}>{t('profileCard.unblock')}</button>
            : <button type="button" className={styles.button} onClick={props.onBlock}>{t('profileCard.block')}</button>}
          <button type="button" className={styles.button} disabled={props.blocked && !props.callActive} onClick={props.onCall}>{t('dm.call')}</button>
          <button type="button" className={styles.button} aria-expanded={moreOpen} onClick={() => setMoreOpen((o) => !o)}>{t('dm.profileMore')}</button>
        </div>
        {moreOpen ? (
          <div className={styles.panelActions} role="menu" aria-label={t('dm.profileMore')}>
            <button type="button" role="menuitem" className={styles.button} onClick={() => {
              props.onToggleTasksOnly();
              props.onClose();
            }}>{props.tasksOnly ? t('dm.showAllMessages') : t('dm.showOnlyTasks')}</button>
            <button type="button" role="menuitem" className={styles.button} disabled={!clearable} onClick={props.onClear}>{t('dm.clearConversation')}</button>
          </div>
        ) : null}
        <dl className={styles.info}>
          <dt>{t('dm.about')}</dt>
          <dd>{loading ? t('common.loading') : user.bio || t('profileCard.bioEmpty')}</dd>
          <dt>{t('dm.inQuorvale')}</dt>
          <dd>{loading ? t('common.loading') : sinceText}</dd>
          <dt>{t('dm.status')}</dt>
          <dd>{statusLabel}{status !== 'offline' && custom ? ` - ${custom}` : ''}</dd>
        </dl>
        <div className={styles.counters}>
          <button type="button" className={styles.linkButton} onClick={props.onOpenMedia} aria-label={t('dm.openPhotos')}>{t('dm.photos')}: {counts.photos}</button>
          <button type="button" className={styles.linkButton} onClick={props.onOpenMedia} aria-label={t('dm.openVideos')}>{t('dm.videos')}: {counts.videos}</button>
          <button type="button" className={styles.linkButton} onClick={() => setTasksOpen((o) => !o)} aria-label={t('dm.openTasks')}>{t('dm.tasks')}: {counts.tasks.length}</button>
        </div>
        {tasksOpen ? (
          counts.tasks.length === 0 ? <p className={styles.searchNote}>{t('dm.noTasks')}</p> : (
            <ul className={styles.results}>
              {counts.tasks.map((task) => <li key={task.id}><button type="button" onClick={() => props.onJump(task.id)}>{task.title}</button></li>)}
            </ul>
          )
        ) : null}
      </div>
    </div>
  );
}

function pick(profile: DmProfile | null): Partial<User> & { bio?: string; createdAt?: string } {
  if (!profile) return {};
  const out: Partial<User> & { bio?: string; createdAt?: string } = {};
  if (profile.username) out.username = profile.username;
  if (profile.nickname) out.nickname = profile.nickname;
  if (profile.avatarUrl) out.avatarUrl = profile.avatarUrl;
  if (profile.bio) out.bio = profile.bio;
  if (profile.createdAt) out.createdAt = profile.createdAt;
  return out;
}
