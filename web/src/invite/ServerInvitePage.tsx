// A server invite "/invite/<token>": the server it leads to, and joining it once signed in. A
// member of the server is taken there without being asked again.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandCompanion } from '../brand';
import { api, me } from '../core/api';
import type { InvitePreview, Server } from '../core/records/server';
import { failureText, InvitedServer, InvitePanel } from './InvitePanel';
import styles from './Invite.module.css';

export interface ServerInvitePageProps {
  token: string;
  onJoined: (server: Server) => void;
  onGoHome: () => void;
  /** Starts loading the signed-in shell while the invite is looked at. */
  preloadShell?: () => void;
}

type View = 'loading' | 'notfound' | 'noauth' | 'found' | 'joining' | 'error';

export function ServerInvitePage({ token, onJoined, onGoHome, preloadShell }: ServerInvitePageProps) {
  const { t } = useTranslation();
  const [view, setView] = useState<View>('loading');
  const [preview, setPreview] = useState<InvitePreview | null>(null);
  const [error, setError] = useState('');
  const joined = useRef(onJoined);
  joined.current = onJoined;
  const run = useRef(0);

  useEffect(() => {
    const mine = ++run.current;
    const current = () => run.current === mine;
    preloadShell?.();
    setView('loading');
    setError('');
    void (async () => {
      try {
        const found = await api.serverInvite({ token });
        if (!current()) return;
        if (!found) return setView('notfound');
        setPreview(found);
        const user = await me();
        if (!current()) return;
        if (!user) return setView('noauth');
        const servers = await api.listServers().catch(() => [] as Server[]);
        if (!current()) return;
        const member = servers.find((s) => s.id === found.id);
        if (member) return joined.current(member);
        setView('found');
      } catch (failure) {
        if (!current()) return;
        setError(failureText(failure, t('common.error')));
        setView('error');
      }
    })();
    return () => {
      run.current++;
    };
    // The run belongs to the token alone.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [token]);

  const join = async () => {
    if (view === 'joining') return;
    const mine = run.current;
    setView('joining');
    try {
      const server = await api.joinByInvite({ token });
      if (run.current === mine) joined.current(server);
    } catch (failure) {
      if (run.current !== mine) return;
      setError(failureText(failure, t('common.error')));
      setView('error');
    }
  };

  const busy = view === 'loading' || view === 'joining';
  return (
    <InvitePanel state={view} busy={busy}>
      {view === 'loading' ? <BrandCompanion signal="checking" size={120} label={t('serverInvite.checking')} description={t('serverInvite.checkingDesc')} /> : null}
      {view === 'joining' ? <BrandCompanion signal="connecting" size={120} label={t('serverInvite.joining')} description={t('serverInvite.joiningDesc')} /> : null}
      {view === 'notfound' || view === 'error' ? (
        <>
          <BrandCompanion signal="warning" size={120} />
          <h1 className={styles.title}>{view === 'notfound' ? t('serverInvite.invalidTitle') : t('common.error')}</h1>
          <p className={styles.text}>{view === 'notfound' ? t('serverInvite.invalidDesc') : error}</p>
          <div className={styles.actions}>
            <button type="button" className={styles.primary} onClick={onGoHome}>{t('common.home')}</button>
          </div>
        </>
      ) : null}
      {(view === 'noauth' || view === 'found') && preview ? (
        <>
          <InvitedServer preview={preview} />
          {view === 'noauth' ? <p className={styles.text}>{t('serverInvite.loginToJoin')}</p> : null}
          <div className={styles.actions}>
            {view === 'noauth' ? (
              <button type="button" className={styles.primary} onClick={onGoHome}>{t('common.login')}</button>
            ) : (
              <>
                <button type="button" onClick={onGoHome}>{t('common.cancel')}</button>
                <button type="button" className={styles.primary} onClick={() => void join()}>{t('serverInvite.join')}</button>
              </>
            )}
          </div>
        </>
      ) : null}
    </InvitePanel>
  );
}
