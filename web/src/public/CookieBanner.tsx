// A one-time notice for browser visitors that only necessary cookies are used. Accepting it also
// releases the install prompt, which waits for the cookie-accepted event.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import styles from './CookieBanner.module.css';

export const COOKIE_CONSENT_KEY = 'quorvale:cookie-consent';
export const COOKIE_ACCEPTED_EVENT = 'quorvale:cookie-accepted';

function alreadyAccepted(): boolean {
  try {
    return window.localStorage.getItem(COOKIE_CONSENT_KEY) === '1';
  } catch {
    // Without storage the choice could never be kept, so asking would only nag on every visit.
    return true;
  }
}

export function CookieBanner() {
  const { t } = useTranslation();
  const [accepted, setAccepted] = useState(alreadyAccepted);
  if (accepted) return null;

  const accept = () => {
    try {
      window.localStorage.setItem(COOKIE_CONSENT_KEY, '1');
    } catch {
      // The banner still goes away for this page.
    }
    try {
      window.dispatchEvent(new Event(COOKIE_ACCEPTED_EVENT));
    } catch {
      // A listener's failure is not the visitor's problem.
    }
    setAccepted(true);
  };

  return (
    <div role="dialog" aria-label="Уведомление об использовании cookie" className={styles.banner}>
      <p className={styles.text}>
        {t('cookie.text')}{' '}
        <a href="/privacy" className={styles.link}>
          {t('cookie.privacyLink')}
        </a>
        .
      </p>
      <button type="button" className={styles.accept} onClick={accept}>
        {t('cookie.accept')}
      </button>
    </div>
  );
}
