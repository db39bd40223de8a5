// The account's sign-in sessions: listed, revoked one by one, or all but this one. Revoking this
// session signs the whole client out.

import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../core/api';
import { SESSION_REVOKED_EVENT } from '../core/http/session';
import { isSessionActive, type AuthSession } from '../core/records/people';
import { sessionTime } from './rules';
import { Message } from './SettingsControls';
import styles from './Settings.module.css';

const SESSIONS_CHANGED_EVENT = 'quorvale:sessions-changed';

export function SessionsTab() {
  const { t, i18n } = useTranslation();
  const [sessions, setSessions] = useState<AuthSession[]>([]);
  const [loading, setLoading] = useState(true);
  const [running, setRunning] = useState<string | null>(null);
  const [message, setMessage] = useState<{ text: string; ok: boolean } | null>(null);

  const load = useCallback(async (keepMessage = false) => {
    if (!keepMessage) setMessage(null);
    setLoading(true);
    try {
      setSessions(await api.mySessions());
    } catch (error) {
      setMessage({ text: error instanceof Error ? error.message : t('apiErr.sessionsFetch'), ok: false });
    } finally {
      setLoading(false);
    }
  }, [t]);

  useEffect(() => {
    const first = setTimeout(() => void load(), 0);
    const again = () => void load();
    window.addEventListener(SESSIONS_CHANGED_EVENT, again);
    return () => {
      clearTimeout(first);
      window.removeEventListener(SESSIONS_CHANGED_EVENT, again);
    };
  }, [load]);

  const revoke = async (session: AuthSession) => {
    setRunning(session.id);
    try {
      await api.revokeSession({ id: session.id });
      if (session.current) {
        window.dispatchEvent(new Event(SESSION_REVOKED_EVENT));
        return;
      }
      setSessions((list) => list.map((s) => (s.id === session.id ? { ...s, revokedAt: new Date().toISOString() } : s)));
      setMessage({ text: t('settings.sessionsRevoked'), ok: true });
      await load(true);
    } catch (error) {
      setMessage({ text: error instanceof Error ? error.message : t('apiErr.sessionRevoke'), ok: false });
    } finally {
      setRunning(null);
    }
  };

  const revokeOthers = async () => {
    setRunning('others');
    try {
      await api.revokeOtherSessions();
      setMessage({ text: t('settings.sessionsOthersRevoked'), ok: true });
      await load(true);
    } catch (error) {
      setMessage({ text: error instanceof Error ? error.message : t('apiErr.sessionRevoke'), ok: false });
    } finally {
      setRunning(null);
    }
  };

  const othersActive = sessions.some((s) => !s.current && isSessionActive(s));
  return (
    <div className={styles.stack} data-region="sessions-settings">
      <div className={styles.toolbar}>
        <div>
          <span className={styles.label}>{t('settings.sessionsActive')}</span>
          <p className={styles.hint}>{t('settings.sessionsHint')}</p>
        </div>
        <button type="button" className={styles.danger} disabled={running === 'others' || !othersActive} onClick={() => void revokeOthers()} data-action="revoke-other-sessions">
          {t('settings.sessionsRevokeOthers')}
        </button>
      </div>
      {message ? <Message text={message.text} ok={message.ok} name="sessions" /> : null}
      {loading && sessions.length === 0 ? <p className={styles.hint}>{t('settings.sessionsLoading')}</p> : null}
      {!loading && sessions.length === 0 && !message ? <p className={styles.hint}>{t('settings.sessionsEmpty')}</p> : null}
      <ul className={styles.sessionList}>
        {sessions.map((s) => {
          const active = isSessionActive(s);
          return (
            <li key={s.id} className={styles.session} data-session={s.id} data-current={s.current || undefined} data-inactive={!active || undefined}>
              <div className={styles.sessionMain}>
                <div className={styles.sessionTitle}>
                  <span>{s.deviceName || t('settings.sessionsUnknownDevice')}</span>
                  {s.current ? <span className={styles.chipGood}>{t('settings.sessionsCurrent')}</span> : null}
                  {!active ? <span className={styles.chip}>{t('settings.sessionsInactive')}</span> : null}
                </div>
                <span className={styles.hint}>
                  {[s.browser || t('settings.sessionsUnknownBrowser'), s.os || t('settings.sessionsUnknownOS'), s.ip].filter(Boolean).join(' · ')}
                </span>
                <span className={styles.hint}>{t('settings.sessionsLastLoginAt', { time: sessionTime(s.lastLoginAt || s.lastSeenAt, i18n.language) })}</span>
              </div>
              <button type="button" className={s.current ? styles.danger : styles.secondary} disabled={!active || running === s.id} onClick={() => void revoke(s)} data-action="revoke-session">
                {s.current ? t('settings.sessionsLogoutThis') : t('settings.sessionsRevoke')}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
