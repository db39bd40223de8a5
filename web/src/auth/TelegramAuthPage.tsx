// Finishes a sign-in that began in the service's Telegram bot: the bot's link carries a code.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { api, type LoginAnswer } from '../core/api';
import { errorMessage } from '../core/http/errors';
import { isRetryableError, retryPause } from '../core/http/fetch';
import type { User } from '../core/records/user';
import { applyMiniAppChrome } from '../core/viewport/telegram';
import { BrandLoader, BrandMascot } from '../brand';
import { CoBrandHeading } from './ProductMark';
import { markCookieSession } from './signin';
import type { Message } from './useAuthPage';
import styles from './Auth.module.css';

export interface TelegramAuthPageProps {
  code: string;
  onSuccess: (user: User, answer: LoginAnswer) => void;
  onGoLogin: () => void;
}

export const TELEGRAM_ATTEMPTS = 3;

/**
 * Signs in with the bot-link code: up to three attempts, the network-like failures retried
 * silently after 450 ms and 900 ms. A refusal (a rate limit included) is shown at once.
 */
export async function signInWithBotLink(code: string, cancelled: () => boolean): Promise<{ answer: LoginAnswer } | { error: Message } | null> {
  for (let attempt = 0; attempt < TELEGRAM_ATTEMPTS; attempt++) {
    try {
      applyMiniAppChrome();
      const answer = await api.telegramBotLink({ code });
      if (cancelled()) return null;
      markCookieSession();
      return { answer };
    } catch (failure) {
      if (cancelled()) return null;
      const retryable = isRetryableError(failure);
      if (retryable && attempt < TELEGRAM_ATTEMPTS - 1) {
        await retryPause(attempt);
        if (cancelled()) return null;
        continue;
      }
      if (retryable) return { error: { key: 'telegramAuth.networkError' } };
      const text = errorMessage(failure);
      return { error: text ? { text } : { key: 'telegramAuth.errorFallback' } };
    }
  }
  return { error: { key: 'telegramAuth.errorFallback' } };
}

export default function TelegramAuthPage({ code, onSuccess, onGoLogin }: TelegramAuthPageProps) {
  const { t } = useTranslation();
  const [error, setError] = useState<Message | null>(null);
  const [round, setRound] = useState(0);
  const success = useRef(onSuccess);
  success.current = onSuccess;

  useEffect(() => {
    let left = false;
    setError(null);
    void signInWithBotLink(code, () => left).then((outcome) => {
      if (left || outcome === null) return;
      if ('answer' in outcome) success.current(outcome.answer.user, outcome.answer);
      else setError(outcome.error);
    });
    return () => {
      left = true;
    };
  }, [code, round]);

  return (
    <div className={`qy-auth ${styles.page}`} data-page="TelegramAuthPage" data-code={code}>
      <div className={styles.compactPage}>
        <div className={styles.card}>
          <CoBrandHeading />
          {error === null ? (
            <BrandLoader variant="launch" title={t('telegramAuth.loadingTitle')} description={t('telegramAuth.loadingDescription')} />
          ) : (
            <div className={styles.form} role="alert">
              <BrandMascot mood="sleep" size={96} className={styles.cardMascot} />
              <h1 className={styles.title}>{t('telegramAuth.unavailableTitle')}</h1>
              <p className={styles.sub}>{'key' in error ? t(error.key) : error.text}</p>
              <button type="button" className={styles.primary} onClick={() => setRound((n) => n + 1)}>
                {t('telegramAuth.retry')}
              </button>
              <button type="button" className={styles.linkButton} onClick={onGoLogin}>
                {t('telegramAuth.loginOther')}
              </button>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
