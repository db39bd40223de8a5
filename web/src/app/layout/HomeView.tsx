// Home beside the conversation list while no conversation is open: a pointer to the list, and
// the member's friends with their presence under it.

import { useTranslation } from 'react-i18next';
import { BrandEmptyState } from '../../brand';
import { UserAvatar } from '../../core/media';
import type { User } from '../../core/records/user';
import { resolvePresence, type StatusMap } from '../shell/presence';
import styles from './AppLayout.module.css';

export interface HomeViewProps {
  currentUser: User;
  friends: readonly User[];
  onlineIds: ReadonlySet<string>;
  statuses: StatusMap;
  onOpenDm: (userId: string) => void;
}

export function HomeView({ friends, onlineIds, statuses, onOpenDm }: HomeViewProps) {
  const { t } = useTranslation();
  return (
    <div className={styles.home} data-region="home">
      <div data-region="pick-chat">
        <BrandEmptyState mood="idle" compact title={t('homeMessenger.pickChatTitle')} description={t('homeMessenger.pickChatDesc')} />
      </div>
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
      </div>
    </div>
  );
}
