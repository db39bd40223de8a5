// A friend link "/friend/<token>": who sent it, and a friend request to them once signed in. An
// unknown token is an invalid link, whoever looks at it.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandLoader, BrandMascot } from '../brand';
import { api, me } from '../core/api';
import { UserAvatar } from '../core/media';
import type { User } from '../core/records/user';
import { failureText, InvitePanel } from './InvitePanel';
import styles from './Invite.module.css';

export interface FriendInvitePageProps {
  token: string;
  onGoHome: () => void;
}

type View = 'loading' | 'notfound' | 'noauth' | 'found' | 'sent' | 'error';

export function FriendInvitePage({ token, onGoHome }: FriendInvitePageProps) {
  const { t } = useTranslation();
  const [view, setView] = useState<View>('loading');
  const [inviter, setInviter] = useState<User | null>(null);
  const [error, setError] = useState('');
  const run = useRef(0);

  useEffect(() => {
    const mine = ++run.current;
    const current = () => run.current === mine;
    setView('loading');
    void (async () => {
      try {
        const found = await api.friendInvite({ token });
        if (!current()) return;
        // No such invite: nothing to sign in for, so the session is not asked.
        if (!found) return setView('notfound');
        setInviter(found);
        const user = await me();
        if (current()) setView(user ? 'found' : 'noauth');
      } catch (failure) {
        if (!current()) return;
        setError(failureText(failure, t('common.error')));
        setView('error');
      }
    })();
    return () => {
      run.current++;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [token]);

  const add = async () => {
    const mine = run.current;
    try {
      await api.sendFriendRequest({ token });
      if (run.current === mine) setView('sent');
    } catch (failure) {
      if (run.current !== mine) return;
      setError(failureText(failure, t('common.error')));
      setView('error');
    }
  };

  const name = inviter ? inviter.nickname || inviter.username : '';
  return (
    <InvitePanel state={view} busy={view === 'loading'}>
      {view === 'loading' ? <BrandLoader variant="think" title={t('friendInvite.checking')} description={t('friendInvite.checkingDesc')} /> : null}
      {(view === 'found' || view === 'noauth') && inviter ? (
        <>
          <div className={styles.inviter} data-region="inviter">
            <UserAvatar userId={inviter.id} username={inviter.username} avatarUrl={inviter.avatarUrl ?? null} className={styles.inviterAvatar} />
            <span className={styles.lines} aria-hidden="true"><i /><i /><i /></span>
          </div>
          <h1 className={styles.title}>{view === 'found' ? name : t('friendInvite.invitesYou', { name })}</h1>
          <p className={styles.text}>{view === 'found' ? t('friendInvite.addQuestion') : t('friendInvite.loginToAccept')}</p>
          <div className={styles.actions}>
            {view === 'found' ? (
              <>
                <button type="button" onClick={onGoHome}>{t('common.cancel')}</button>
                <button type="button" className={styles.primary} onClick={() => void add()}>{t('friendInvite.add')}</button>
              </>
            ) : (
              <button type="button" className={styles.primary} onClick={onGoHome}>{t('common.login')}</button>
            )}
          </div>
        </>
      ) : null}
      {view === 'notfound' || view === 'sent' || view === 'error' ? (
        <>
          <BrandMascot mood={view === 'sent' ? 'party' : 'idle'} size={120} />
          <h1 className={styles.title}>{view === 'notfound' ? t('friendInvite.invalidTitle') : view === 'sent' ? t('friendInvite.sentTitle') : t('common.error')}</h1>
          <p className={styles.text}>{view === 'notfound' ? t('friendInvite.invalidDesc') : view === 'sent' ? t('friendInvite.sentDesc', { name }) : error}</p>
          <div className={styles.actions}>
            <button type="button" className={styles.primary} onClick={onGoHome}>{t('common.home')}</button>
          </div>
        </>
      ) : null}
    </InvitePanel>
  );
}
