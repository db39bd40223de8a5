// The card that offers push notifications in an installed web app or on Android, a few seconds
// after the member is signed in. "Not now" keeps it away for this browser session; an answer other
// than "granted" shows what the browser said and opens the permission doctor.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandMascot } from '../../brand';
import { writeVoiceSettings } from '../../calls/audio/settings';
import { isDesktopShell } from '../../core/shell';
import { requestPermissionDoctor } from '../doctor/doctorRules';
import { PUSH_PROMPT_DELAY_MS, PUSH_PROMPT_LEAVE_MS, PUSH_PROMPT_OLD_KEY, PUSH_PROMPT_SESSION_KEY, pushPromptAnswer, pushPromptOffered, pushPromptStart, type PushPromptStatus } from './pushPromptRules';
import { enablePush, isAndroid, isStandalone, notificationPermission, pushNeedsInstall, pushSupported } from './pushSupport';
import styles from './PushPrompt.module.css';

function storageOf(kind: 'local' | 'session'): Storage | null {
  try {
    return kind === 'local' ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

function dismissedThisSession(): boolean {
  try {
    storageOf('local')?.removeItem(PUSH_PROMPT_OLD_KEY);
    return storageOf('session')?.getItem(PUSH_PROMPT_SESSION_KEY) === '1';
  } catch {
    return false;
  }
}

function offeredHere(): boolean {
  const standalone = isStandalone();
  return pushPromptOffered({
    desktop: isDesktopShell(),
    notificationInterface: typeof Notification !== 'undefined',
    pushSupported: pushSupported(),
    pushNeedsInstall: pushNeedsInstall(navigator.userAgent, navigator.maxTouchPoints ?? 0, standalone),
    standalone,
    android: isAndroid(),
  });
}

export function PushPrompt() {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<PushPromptStatus | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  useEffect(() => {
    if (!offeredHere()) return;
    const timer = setTimeout(() => {
      const start = pushPromptStart(notificationPermission(), dismissedThisSession());
      if (!start.show) return;
      setStatus(start.status ?? null);
      setShown(true);
    }, PUSH_PROMPT_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  const close = () => {
    setShown(false);
    setLeaving(false);
  };
  const enable = async () => {
    setBusy(true);
    try {
      const answer = pushPromptAnswer(await enablePush());
      if (!live.current) return;
      if (answer.granted) {
        writeVoiceSettings({ pushNotifications: true });
        close();
        return;
      }
      setStatus(answer.status);
      requestPermissionDoctor('notifications', answer.doctorReason, 'notification-prompt');
    } catch {
      if (!live.current) return;
      setStatus('error');
      requestPermissionDoctor('notifications', 'error', 'notification-prompt');
    } finally {
      if (live.current) setBusy(false);
    }
  };

  // While the card shows, a permission changed in the browser's own settings is taken at once.
  const enableRef = useRef(enable);
  enableRef.current = enable;
  useEffect(() => {
    if (!shown || !navigator.permissions) return;
    let watched: PermissionStatus | null = null;
    let gone = false;
    const onChange = () => {
      const permission = notificationPermission();
      if (permission === 'granted') void enableRef.current();
      else setStatus(permission === 'denied' ? 'denied' : 'quiet');
    };
    navigator.permissions.query({ name: 'notifications' }).then((s) => {
      if (gone) return;
      watched = s;
      s.addEventListener('change', onChange);
    }, () => undefined);
    return () => {
      gone = true;
      watched?.removeEventListener('change', onChange);
    };
  }, [shown]);

  useEffect(() => {
    if (!leaving) return;
    const timer = setTimeout(close, PUSH_PROMPT_LEAVE_MS);
    return () => clearTimeout(timer);
  }, [leaving]);

  if (!shown) return null;
  const later = () => {
    try {
      storageOf('session')?.setItem(PUSH_PROMPT_SESSION_KEY, '1');
    } catch {
      // Without session storage the card may come back after a reload; it still goes now.
    }
    setLeaving(true);
  };
  return (
    <section className={`${styles.card} ${leaving ? styles.leaving : ''}`} role="region" aria-label={t('pushPrompt.aria')} data-region="push-prompt" data-status={status ?? undefined}>
      <BrandMascot mood="hello" size={40} />
      <div className={styles.copy}>
        <strong className={styles.title}>{t('pushPrompt.title')}</strong>
        <span className={styles.text}>{t('pushPrompt.text')}</span>
        {status ? <span className={styles.status} role="status">{t(`pushPrompt.${status}`)}</span> : null}
        <div className={styles.actions}>
          <button type="button" className={styles.primary} onClick={() => void enable()} disabled={busy} data-action="push-enable">
            {busy ? t('pushPrompt.enabling') : status ? t('pushPrompt.retry') : t('pushPrompt.enable')}
          </button>
          <button type="button" className={styles.secondary} onClick={later} data-action="push-later">{t('pushPrompt.later')}</button>
        </div>
      </div>
      <button type="button" className={styles.close} onClick={later} aria-label={t('common.close')}>×</button>
    </section>
  );
}
