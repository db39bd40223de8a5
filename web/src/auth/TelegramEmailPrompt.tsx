// An account made through Telegram has no e-mail; before it may enter it gives one, checks it, and
// confirms it with a code when the address is already known to the service.

import { useEffect, useLayoutEffect, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { SafeTrans } from './SafeTrans';
import { api, me } from '../core/api';
import { errorMessage } from '../core/http/errors';
import type { User } from '../core/records/user';
import { BrandCompanion, PixelGlyph } from '../brand';
import { IconArrowLeft } from '../brand/icons/Icons';
import { LanguageSwitch } from '../public/LanguageSwitch';
import { CodeCells } from './CodeCells';
import { CoBrandHeading } from './ProductMark';
import { autoSubmit, formatCountdown, isEmail, normaliseEmail, RESEND_COOLDOWN_S } from './rules';
import type { Message } from './useAuthPage';
import styles from './Auth.module.css';
import promptStyles from './TelegramEmailPrompt.module.css';

export interface TelegramEmailPromptProps {
  onSaved: (user: User) => void;
}

type Step = 'email' | 'review' | 'code';

export const EMAIL_PROMPT_ROOT = 'qy-auth--telegram-email';

/**
 * While a field inside the root has the focus, the root carries `data-input-focus`, so the styles
 * can tighten the layout under an on-screen keyboard. Leaving is looked at one task later, when the
 * focus has settled on its next element.
 */
export function useInputFocusAttribute(root: React.RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const element = root.current;
    if (!element) return;
    let timer: number | undefined;
    const evaluate = () => {
      const active = document.activeElement;
      const typing = active instanceof HTMLElement && element.contains(active) && (active.tagName === 'INPUT' || active.tagName === 'TEXTAREA');
      if (typing) element.setAttribute('data-input-focus', '');
      else element.removeAttribute('data-input-focus');
    };
    const onOut = () => {
      window.clearTimeout(timer);
      timer = window.setTimeout(evaluate, 0);
    };
    element.addEventListener('focusin', evaluate);
    element.addEventListener('focusout', onOut);
    evaluate();
    return () => {
      window.clearTimeout(timer);
      element.removeEventListener('focusin', evaluate);
      element.removeEventListener('focusout', onOut);
    };
  }, [root]);
}

export default function TelegramEmailPrompt({ onSaved }: TelegramEmailPromptProps) {
  const { t } = useTranslation();
  const rootRef = useRef<HTMLDivElement>(null);
  const emailRef = useRef<HTMLInputElement>(null);
  const [step, setStep] = useState<Step>('email');
  const [typed, setTyped] = useState('');
  const [code, setCode] = useState('');
  const [verificationEmail, setVerificationEmail] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<Message | null>(null);
  const [countdown, setCountdown] = useState(0);
  const lastAutoCode = useRef('');
  const saved = useRef(onSaved);
  saved.current = onSaved;
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );
  useInputFocusAttribute(rootRef);

  const shownEmail = verificationEmail || normaliseEmail(typed);

  useLayoutEffect(() => {
    if (step === 'email') emailRef.current?.focus();
  }, [step]);

  // One tick a second while the code step shows and the countdown has not run out.
  useEffect(() => {
    if (step !== 'code' || countdown <= 0) return;
    const timer = window.setTimeout(() => setCountdown((s) => Math.max(0, s - 1)), 1000);
    return () => window.clearTimeout(timer);
  }, [step, countdown]);

  const showFailure = (failure: unknown) => {
    const text = errorMessage(failure);
    setError(text ? { text } : { key: 'telegramAuth.emailSaveError' });
  };

  const askForCode = (email: string) => {
    setVerificationEmail(email);
    setTyped(email);
    setCode('');
    setStep('code');
    setCountdown(RESEND_COOLDOWN_S);
  };

  const save = (codeToSend: string) => {
    const email = normaliseEmail(shownEmail);
    if (!isEmail(email)) return setError({ key: 'telegramAuth.emailInvalid' });
    setBusy(true);
    setError(null);
    const withCode = verificationEmail !== '' && codeToSend !== '';
    void (async () => {
      try {
        const answer = await api.attachTelegramEmail(withCode ? { email, code: codeToSend } : { email });
        if (!alive.current) return;
        if (answer.verificationRequired) {
          askForCode(answer.email);
          return;
        }
        const user = await me();
        if (!alive.current) return;
        if (user) saved.current(user);
        else setError({ key: 'telegramAuth.emailSaveError' });
      } catch (failure) {
        if (alive.current) showFailure(failure);
      } finally {
        if (alive.current) setBusy(false);
      }
    })();
  };

  // A completed code goes out by itself, once; see `autoSubmit`.
  useEffect(() => {
    if (step !== 'code') return;
    const decision = autoSubmit(code, busy, lastAutoCode.current);
    lastAutoCode.current = decision.lastSent;
    if (decision.submit) save(code);
    // `save` reads the state of this render, which is what the decision was made on.
  }, [code, busy, step]);

  const resend = () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    void (async () => {
      try {
        const answer = await api.attachTelegramEmail({ email: normaliseEmail(shownEmail) });
        if (!alive.current) return;
        if (answer.verificationRequired) askForCode(answer.email);
      } catch (failure) {
        if (alive.current) showFailure(failure);
      } finally {
        if (alive.current) setBusy(false);
      }
    })();
  };

  const toEmailStep = () => {
    setVerificationEmail('');
    setCode('');
    setError(null);
    setStep('email');
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if (step === 'email') {
      const address = normaliseEmail(typed);
      if (!isEmail(address)) return setError({ key: 'telegramAuth.emailInvalid' });
      setTyped(address);
      setError(null);
      setStep('review');
    } else if (step === 'review') {
      save('');
    } else if (/^\d{6}$/u.test(code)) {
      save(code);
    }
  };

  const title = { email: 'telegramAuth.emailTitle', review: 'telegramAuth.emailReviewTitle', code: 'telegramAuth.emailVerifyTitle' }[step];
  const signal = step === 'code' ? 'listening' : step === 'review' ? 'success' : 'idle';
  const shownError = error === null ? '' : 'key' in error ? t(error.key) : error.text;
  const submitLabel = busy
    ? t('telegramAuth.emailSaving')
    : t(step === 'email' ? 'telegramAuth.emailContinue' : step === 'review' ? 'telegramAuth.emailLooksGood' : 'telegramAuth.emailConfirm');
  const submitDisabled = busy || (step === 'email' && typed.trim() === '') || (step === 'code' && !/^\d{6}$/u.test(code));

  return (
    <div ref={rootRef} className={`qy-auth ${EMAIL_PROMPT_ROOT} ${styles.page}`} data-page="TelegramEmailPrompt" data-step={step}>
      <div className={styles.compactPage}>
        <header className={promptStyles.promptHeader}>
          {step === 'code' ? (
            <button
              type="button"
              className={promptStyles.iconButton}
              aria-label={t('common.back')}
              onClick={() => {
                setCode('');
                setError(null);
                setStep('review');
              }}
            >
              <IconArrowLeft />
            </button>
          ) : (
            <span className={promptStyles.iconSpacer} />
          )}
          <CoBrandHeading cross="×" />
          <LanguageSwitch size="compact" />
        </header>
        <div className={styles.card}>
          <form className={styles.form} noValidate onSubmit={onSubmit}>
            <BrandCompanion signal={signal} size={84} className={`${styles.cardMascot} ${promptStyles.companion}`} />
            <h1 className={styles.title}>{t(title)}</h1>
            <p className={styles.sub}>
              {step === 'code' ? (
                // The address is typed by the person: a value inside the text, never markup.
                <SafeTrans i18nKey="telegramAuth.emailVerifySub" values={{ email: shownEmail }} components={{ mail: <strong className={styles.mail} /> }} />
              ) : (
                t(step === 'email' ? 'telegramAuth.emailSub' : 'telegramAuth.emailReviewSub')
              )}
            </p>
            {step === 'email' ? (
              <>
                <ul className={promptStyles.reasons} aria-label={t('telegramAuth.emailReasonsAria')}>
                  <li>
                    <PixelGlyph name="lock" className={styles.chipGlyph} />
                    {t('telegramAuth.emailReasonFree')}
                  </li>
                  <li>
                    <PixelGlyph name="bolt" className={styles.chipGlyph} />
                    {t('telegramAuth.emailReasonTime')}
                  </li>
                </ul>
                <div className={styles.inputWrap}>
                  <span className={styles.inputIcon} aria-hidden="true">
                    <PixelGlyph name="envelope" />
                  </span>
                  <input
                    ref={emailRef}
                    className={styles.input}
                    data-with-icon="true"
                    type="email"
                    autoComplete="email"
                    inputMode="email"
                    aria-label={t('telegramAuth.emailAria')}
                    placeholder={t('auth.emailPlaceholder')}
                    value={typed}
                    onChange={(event) => {
                      setTyped(event.target.value);
                      setError(null);
                    }}
                  />
                </div>
              </>
            ) : null}
            {step === 'review' ? (
              <div className={promptStyles.addressCard}>
                <PixelGlyph name="envelope" className={styles.chipGlyph} />
                <strong className={styles.mail}>{shownEmail}</strong>
                <span className={styles.hint}>{t('telegramAuth.emailReviewHint')}</span>
              </div>
            ) : null}
            {step === 'code' ? (
              <>
                <span className={styles.label}>{t('telegramAuth.emailCodeLabel')}</span>
                <CodeCells code={code} onCode={setCode} label={t('telegramAuth.emailCodeLabel')} disabled={busy} />
                <p className={styles.hint}>
                  {t('telegramAuth.emailSenderFrom')}. {t('telegramAuth.emailSpamCheck')}
                </p>
              </>
            ) : null}
            {shownError ? (
              <p className={styles.generalError} role="alert">
                {shownError}
              </p>
            ) : null}
            <button type="submit" className={styles.primary} disabled={submitDisabled}>
              {submitLabel}
            </button>
            {step === 'review' ? (
              <button type="button" className={styles.linkButton} onClick={toEmailStep}>
                {t('telegramAuth.emailChange')}
              </button>
            ) : null}
            {step === 'code' ? (
              <div className={styles.stepActions}>
                {countdown > 0 ? (
                  <span className={styles.hint}>{t('telegramAuth.emailResendIn', { time: formatCountdown(countdown) })}</span>
                ) : (
                  <button type="button" className={styles.linkButton} disabled={busy} onClick={resend}>
                    {t('telegramAuth.emailResendPrompt')} {t('telegramAuth.emailResendNow')}
                  </button>
                )}
                <button type="button" className={styles.linkButton} onClick={toEmailStep}>
                  {t('telegramAuth.emailUseAnother')}
                </button>
              </div>
            ) : null}
          </form>
        </div>
      </div>
    </div>
  );
}
