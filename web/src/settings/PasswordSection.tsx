// Changing the password. The three fields live only in this component's state: they are never
// logged or published, and they are emptied when the request ends, however it ends.

import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../core/api';
import type { User } from '../core/records/user';
import { Message } from './SettingsControls';
import styles from './Settings.module.css';

const EMPTY = { current: '', next: '', repeat: '' };

export function PasswordSection({ user }: { user: User }) {
  const { t } = useTranslation();
  const [fields, setFields] = useState(EMPTY);
  const [message, setMessage] = useState<{ text: string; ok: boolean } | null>(null);
  const [running, setRunning] = useState(false);

  if (user.hasPassword === false) {
    return (
      <section className={styles.section} data-region="password-settings">
        <h3 className={styles.sectionTitle}>{t('settings.loginSection')}</h3>
        <p className={styles.hint}>{t('settings.noPasswordAccount')}</p>
      </section>
    );
  }

  const edit = (change: Partial<typeof EMPTY>) => {
    setFields((f) => ({ ...f, ...change }));
    setMessage(null);
  };

  const change = async () => {
    if (fields.next !== fields.repeat) {
      setMessage({ text: t('settings.pwMismatch'), ok: false });
      return;
    }
    setRunning(true);
    try {
      await api.changePassword({ currentPassword: fields.current, newPassword: fields.next });
      setMessage({ text: t('settings.pwChanged'), ok: true });
    } catch (error) {
      setMessage({ text: error instanceof Error ? error.message : '', ok: false });
    } finally {
      setFields(EMPTY);
      setRunning(false);
    }
  };

  const ready = fields.current !== '' && fields.next !== '' && fields.repeat !== '' && !running;
  return (
    <section className={styles.section} data-region="password-settings">
      <h3 className={styles.sectionTitle}>{t('settings.changePassword')}</h3>
      <input className={styles.input} type="password" autoComplete="current-password" placeholder={t('settings.currentPw')} aria-label={t('settings.currentPw')} value={fields.current} onChange={(e) => edit({ current: e.target.value })} data-field="current-password" />
      <input className={styles.input} type="password" autoComplete="new-password" placeholder={t('settings.newPw')} aria-label={t('settings.newPw')} value={fields.next} onChange={(e) => edit({ next: e.target.value })} data-field="new-password" />
      <input className={styles.input} type="password" autoComplete="new-password" placeholder={t('settings.confirmPw')} aria-label={t('settings.confirmPw')} value={fields.repeat} onChange={(e) => edit({ repeat: e.target.value })} data-field="repeat-password" />
      <div className={styles.row}>
        <button type="button" className={styles.primary} disabled={!ready} onClick={() => void change()} data-action="change-password">{t('settings.changePwBtn')}</button>
        {message ? <Message text={message.text} ok={message.ok} name="password" /> : null}
      </div>
    </section>
  );
}
