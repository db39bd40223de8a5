// The floating profile card of one member, opened from any avatar or name: who they are, their
// status and role, and what the member can do with them (message, add as a friend, block); on my
// own card, the way to my profile settings.

import { useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { Lightbox } from '../chat/media/Lightbox';
import { UserAvatar } from '../core/media';
import type { RoleTag } from '../core/records/server';
import type { StatusMap, User } from '../core/records/user';
import { useProfileFor } from '../conversations/DmProfilePanel';
import type { DmProfile } from '../conversations/dmCalls';
import { RoleBadge } from '../server/RoleBadge';
import { openSettings } from '../settings/openSettings';
import { placeProfileCard, type AnchorRect } from './cardPlacement';
import styles from './People.module.css';

export interface ProfileCardProps {
  userId: string;
  currentUser: User;
  knownUsers: readonly User[];
  /** Where it was opened from: the element (a press on it does not close the card) and its box then. */
  anchor: Element | null;
  anchorRect: AnchorRect;
  roleTag: RoleTag | undefined;
  onlineIds: ReadonlySet<string>;
  statuses: StatusMap;
  isFriend: boolean;
  isBlocked: boolean;
  loadProfile: (userId: string) => Promise<DmProfile>;
  sendFriendRequest: (userId: string) => Promise<void>;
  onClose: () => void;
  onOpenConversation: (userId: string, user: User | undefined) => void;
  onBlock: (userId: string) => void;
  onUnblock: (userId: string) => void;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
}

const DEFAULT_COLOUR = '#8b7bff';
const OFF = new Set(['offline', 'invisible']);

/** Status: mine for myself; else the live map, the known record, the profile, then the online set. */
function statusOf(p: ProfileCardProps, known: User | undefined, profile: DmProfile | null): { status: string; custom: string } {
  if (p.userId === p.currentUser.id) return { status: p.currentUser.status || 'online', custom: p.currentUser.customStatus ?? '' };
  const live = p.statuses[p.userId];
  const status = live?.status || known?.status || profile?.presenceStatus || (p.onlineIds.has(p.userId) ? 'online' : 'offline');
  const custom = live?.customStatus ?? known?.customStatus ?? profile?.customStatus ?? '';
  return { status, custom: OFF.has(status) ? '' : custom };
}

export function ProfileCard(p: ProfileCardProps) {
  const { t, i18n } = useTranslation();
  const { profile, loading } = useProfileFor(p.userId, p.loadProfile);
  const card = useRef<HTMLDivElement | null>(null);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  // The avatar in the image viewer, above the card; presses and Escape there are the viewer's own.
  const [viewing, setViewing] = useState(false);
  const viewingRef = useRef(false);
  viewingRef.current = viewing;
  const known = p.knownUsers.find((u) => u.id === p.userId);
  const mine = p.userId === p.currentUser.id;

  // Measured again once the profile has filled the card in.
  useLayoutEffect(() => {
    const box = card.current?.getBoundingClientRect();
    if (box) setSize((old) => (old && old.width === box.width && old.height === box.height ? old : { width: box.width, height: box.height }));
  }, [profile, loading]);

  // A press anywhere but the card and its anchor closes it.
  const close = useRef(p.onClose);
  close.current = p.onClose;
  useLayoutEffect(() => {
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (viewingRef.current) return;
      if (target && (card.current?.contains(target) || p.anchor?.contains(target))) return;
      close.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !viewingRef.current) close.current();
    };
    document.addEventListener('mousedown', onDown, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [p.anchor]);

  const place = placeProfileCard(p.anchorRect, size, { width: window.innerWidth, height: window.innerHeight });
  const username = profile?.username || known?.username || p.userId.slice(0, 8);
  const nickname = profile?.nickname || known?.nickname || '';
  const avatarUrl = profile?.avatarUrl || known?.avatarUrl;
  const { status, custom } = statusOf(p, known, profile);
  const bio = profile?.bio || known?.bio || '';
  const created = profile?.createdAt ? new Date(profile.createdAt) : null;
  const createdText = created && !Number.isNaN(created.getTime())
    ? created.toLocaleDateString(i18n.language === 'en' ? 'en-US' : 'ru-RU', { day: 'numeric', month: 'long', year: 'numeric' })
    : '';
  const requested = sent;
  const canAdd = !mine && !p.isFriend && !requested && !p.isBlocked;

  const addFriend = async () => {
    setSending(true);
    try {
      await p.sendFriendRequest(p.userId);
      setSent(true);
      p.showToast(t('profileCard.friendRequestSent'), 'success');
    } catch (error) {
      p.showToast(error instanceof Error && error.message ? error.message : t('profileCard.requestFail'), 'error');
    } finally {
      setSending(false);
    }
  };

  const style: CSSProperties = { left: place.left, top: place.top };
  return (
    <div className={styles.cardLayer} data-region="profile-card-layer">
      <div ref={card} className={styles.card} style={style} role="dialog" aria-label={username} data-region="profile-card" data-user={p.userId}>
        <button type="button" className={styles.cardClose} onClick={p.onClose} aria-label={t('common.close')}>×</button>
        <div className={styles.cardHead}>
          {avatarUrl ? (
            <button type="button" className={`${styles.cardAvatar} ${styles.cardAvatarButton}`} style={{ borderColor: known?.avatarColor || DEFAULT_COLOUR }} onClick={() => setViewing(true)} aria-label={username} data-action="profile-avatar">
              <UserAvatar userId={p.userId} username={username} avatarUrl={avatarUrl} color={known?.avatarColor ?? null} className={styles.cardAvatarImage} />
              <span className={styles.dot} data-status={status} />
            </button>
          ) : (
            <span className={styles.cardAvatar} style={{ borderColor: known?.avatarColor || DEFAULT_COLOUR }}>
              <UserAvatar userId={p.userId} username={username} avatarUrl={null} color={known?.avatarColor ?? null} className={styles.cardAvatarImage} />
              <span className={styles.dot} data-status={status} />
            </span>
          )}
          <div className={styles.cardNames}>
            <strong className={styles.cardName}>{username}</strong>
            {nickname ? <span className={styles.handle}>@{nickname}</span> : null}
            <span className={styles.pill} data-status-pill={status}>{t(`status.${status}`)}</span>
          </div>
        </div>
        <div className={styles.badges}>
          <RoleBadge tag={p.roleTag} variant="inline" />
          {mine ? <span className={styles.badge}>{t('profileCard.itsYou')}</span> : null}
          {!mine && p.isFriend ? <span className={styles.badge} data-badge="friends">{t('profileCard.inFriends')}</span> : null}
          {requested ? <span className={styles.badge} data-badge="request-sent">{t('profileCard.requestSentBadge')}</span> : null}
        </div>
        {loading ? (
          <p className={styles.loadingDots} aria-busy="true" data-region="profile-loading"><span>•</span><span>•</span><span>•</span></p>
        ) : (
          <div className={styles.cardBody}>
            <h3 className={styles.cardLabel}>{t('profileCard.about')}</h3>
            <p className={styles.bio}>{bio || t('profileCard.bioEmpty')}</p>
            {createdText ? (
              <>
                <p className={styles.meta}>{t('profileCard.inQuorvale', { date: createdText })}</p>
                <p className={styles.meta}>{t('profileCard.statusLabel')}: {t(`status.${status}`)}{custom ? ` · ${custom}` : ''}</p>
              </>
            ) : null}
          </div>
        )}
        {mine ? (
          <div className={styles.cardActions}>
            <button type="button" className={styles.primary} onClick={() => { openSettings('profile'); p.onClose(); }} data-action="profile-edit">{t('profileCard.editProfile')}</button>
          </div>
        ) : (
          <div className={styles.cardActions}>
            <button type="button" className={styles.primary} onClick={() => p.onOpenConversation(p.userId, known)} data-action="profile-message">{t('profileCard.message')}</button>
            {canAdd ? (
              <button type="button" className={styles.secondary} onClick={() => void addFriend()} disabled={sending} data-action="profile-add-friend">
                {sending ? t('profileCard.sending') : t('profileCard.addFriend')}
              </button>
            ) : null}
            {p.isFriend ? <span className={styles.stateText}>{t('profileCard.alreadyFriends')}</span> : null}
            {requested && !p.isFriend ? <span className={styles.stateText}>{t('profileCard.requestSent')}</span> : null}
            {p.isBlocked ? (
              <button type="button" className={styles.secondary} onClick={() => { p.onClose(); p.onUnblock(p.userId); }} data-action="profile-unblock">{t('profileCard.unblock')}</button>
            ) : (
              <button type="button" className={styles.danger} onClick={() => { p.onClose(); p.onBlock(p.userId); }} data-action="profile-block">{t('profileCard.block')}</button>
            )}
          </div>
        )}
      </div>
      {viewing && avatarUrl ? <Lightbox src={avatarUrl} kind="image" alt={username} onClose={() => setViewing(false)} /> : null}
    </div>
  );
}
