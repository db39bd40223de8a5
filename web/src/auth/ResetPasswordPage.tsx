// Setting a new password from the link in the reset e-mail.

import { useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../core/api';
import { errorMessage } from '../core/http/errors';
import { BrandMascot } from '../brand';
import { IconLock } from '../brand/icons/Icons';
import { LanguageSwitch } from '../public/LanguageSwitch';
import { AuthField } from './AuthField';
import { ProductMark } from './ProductMark';
import { PASSWORD_MIN } from './rules';
import type { Message } from './useAuthPage';
import styles from './Auth.module.css';

export interface ResetPasswordPageProps {
  /** From the link; may be empty, and is sent as it is (the service refuses an empty one). */
  token: string;
  onGoLogin: () => void;
}

export default function ResetPasswordPage({ token, onGoLogin }: ResetPasswordPageProps) {
  const { t } = useTranslation();
  const [password, setPassword] = useState('');
  const [repeat, setRepeat] = useState('');
  const [error, setError] = useState<Message | null>(null);
  const [saving, setSaving] = useState(false);
  const [done, setDone] = useState(false);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    setError(null);
    if (password.length < PASSWORD_MIN) return setError({ key: 'resetPassword.min8' });
    if (password !== repeat) return setError({ key: 'resetPassword.mismatch' });
    setSaving(true);
    api.resetPassword({ token, newPassword: password }).then(
      () => setDone(true),
      (failure: unknown) => {
        const text = errorMessage(failure);
        setError(text ? { text } : { key: 'resetPassword.generic' });
      },
    ).finally(() => setSaving(false));
  };

  const shownError = error === null ? '' : 'key' in error ? t(error.key) : error.text;

  return (
    <div className={`qy-auth ${styles.page}`} data-page="ResetPasswordPage" data-token={token}>
      <div className={styles.compactPage}>
        <div className={styles.compactTop}>
          <span />
          <LanguageSwitch size="compact" />
        </div>
        <div className={styles.card}>
          <ProductMark />
          {done ? (
            <div className={styles.form} role="status">
              <BrandMascot mood="party" size={104} className={styles.cardMascot} />
              <h1 className={styles.title}>{t('resetPassword.changedTitle')}</h1>
              <p className={styles.sub}>{t('resetPassword.changedSub')}</p>
              <button type="button" className={styles.primary} onClick={onGoLogin}>
                {t('common.login')}
              </button>
            </div>
          ) : (
            <form className={styles.form} noValidate onSubmit={submit}>
              <h1 className={styles.title}>{t('resetPassword.title')}</h1>
              <p className={styles.sub}>{t('resetPassword.sub')}</p>
              {shownError ? (
                <p className={styles.generalError} role="alert">
                  {shownError}
                </p>
              ) : null}
              <AuthField
                label={t('resetPassword.newPassword')}
                type="password"
                autoComplete="new-password"
                icon={<IconLock />}
                autoFocus
                value={password}
                onValue={setPassword}
              />
              <AuthField
                label={t('resetPassword.repeat')}
                type="password"
                autoComplete="new-password"
                icon={<IconLock />}
                value={repeat}
                onValue={setRepeat}
              />
              <button type="submit" className={styles.primary} disabled={saving}>
                {t(saving ? 'resetPassword.saving' : 'resetPassword.save')}
              </button>
            </form>
          )}
        </div>
      </div>
    </div>
  );
}
