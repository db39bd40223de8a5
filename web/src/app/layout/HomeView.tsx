// Home: the member's friends with their presence and the direct conversations.

import { useTranslation } from 'react-i18next';
import { UserAvatar } from '../../core/media';
import type { DmConversation } from '../../core/records/people';
import type { User } from '../../core/records/user';
import { resolvePresence, type StatusMap } from '../shell/presence';
import { badgeText } from './badges';
import styles from './AppLayout.module.css';

export interface HomeViewProps {
  currentUser: User;
  friends: readonly User[];
  conversations: readonly DmConversation[];
  dmUnreads: Readonly<Record<string, number>>;
  onlineIds: ReadonlySet<string>;
  statuses: StatusMap;
  onOpenDm: (userId: string) => void;
}

export function HomeView({ currentUser, friends, conversations, dmUnreads, onlineIds, statuses, onOpenDm }: HomeViewProps) {
  const { t } = useTranslation();
  const name = currentUser.nickname || currentUser.username;
  return (
    <div className={styles.home} data-region="home">
      <header className={styles.homeHead}>
        <h1 className={styles.homeTitle}>{t('serverSidebar.homeTitle')}</h1>
        <p className={styles.homeSub}>{t('homeView.greetLine', { name })}</p>
      </header>
      <div className={styles.homeColumns}>
        <section className={styles.homeSection} aria-label={t('friendsView.allFriends')} data-region="friends">
          <h2 className={styles.sectionTitle}>{t('friendsView.allFriends')}</h2>
          {friends.length === 0 ? <p className={styles.muted}>{t('friendsView.noFriendsDesc')}</p> : null}
          <ul className={styles.people}>
            {friends.map((friend) => {
              const presence = resolvePresence(friend.id, undefined, undefined, onlineIds, statuses);
              return (
                <li key={friend.id}>
                  <button type="button" className={styles.person} onClick={() => onOpenDm(friend.id)} data-user={friend.id}>
                    <span className={styles.avatarWrap}>
                      <UserAvatar userId={friend.id} username={friend.username} avatarUrl={friend.avatarUrl ?? null} color={friend.avatarColor} className={styles.avatar} />
                      <span className={`${styles.dot} ${styles[`dot_${presence.status}`] ?? ''}`} data-status={presence.status} />
                    </span>
                    <span className={styles.userText}>
                      <strong className={styles.userName}>{friend.nickname || friend.username}</strong>
                      <span className={styles.userStatus} data-presence>{presence.customStatus ?? t(`status.${presence.status}`)}</span>
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
        <section className={styles.homeSection} aria-label={t('homeMessenger.sectionChats')} data-region="conversations">
          <h2 className={styles.sectionTitle}>{t('homeMessenger.sectionChats')}</h2>
          <ul className={styles.people}>
            {conversations.map((row) => {
              const badge = badgeText(dmUnreads[row.otherUserId] ?? 0);
              return (
                <li key={row.otherUserId}>
                  <button type="button" className={styles.person} onClick={() => onOpenDm(row.otherUserId)} data-conversation={row.otherUserId}>
                    <UserAvatar userId={row.otherUserId} username={row.username} avatarUrl={row.avatarUrl ?? null} className={styles.avatar} />
                    <span className={styles.userText}>
                      <strong className={styles.userName}>{row.nickname || row.username}</strong>
                      <span className={styles.userStatus}>{row.preview}</span>
                    </span>
                    {badge ? <span className={styles.channelBadge} data-badge>{badge}</span> : null}
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      </div>
    </div>
  );
}
