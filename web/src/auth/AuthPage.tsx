// The sign-in page: log in (e-mail first, then a password or a one-time code), sign up, confirm
// the address with a code, or ask for a password reset link. One screen at a time.

import { useEffect, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { SafeTrans } from './SafeTrans';
import { publicUserCounter } from '../core/api';
import type { User } from '../core/records/user';
import { BrandMascot, PixelGlyph, PixelMemberAvatar } from '../brand';
import { IconLock, IconUser } from '../brand/icons/Icons';
import { LanguageSwitch } from '../public/LanguageSwitch';
import { AuthField, type AuthFieldProps } from './AuthField';
import { PasswordStrengthMeter } from './PasswordStrengthMeter';
import { fieldId } from './rules';
import { assetPath, EyeIcon, ProductMark } from './ProductMark';
import { initialMode, useAuthPage, type AuthPageState, type Message } from './useAuthPage';
import styles from './Auth.module.css';

export interface AuthPageProps {
  onSuccess: (user: User) => void;
  onBackToLanding?: () => void;
}

function useMessage() {
  const { t } = useTranslation();
  return (message: Message | undefined): string | undefined =>
    message === undefined ? undefined : 'key' in message ? t(message.key) : message.text;
}

function GeneralError({ message }: { message: string | undefined }) {
  if (!message) return null;
  return (
    <p className={styles.generalError} role="alert">
      {message}
    </p>
  );
}

function prevent(handler: () => void) {
  return (event: FormEvent) => {
    event.preventDefault();
    handler();
  };
}

// A text field rather than type="email": the browser would quietly drop the blanks around the
// address that the address rule has to see.
function EmailField(props: Pick<AuthFieldProps, 'value' | 'onValue' | 'error' | 'autoFocus'>) {
  const { t } = useTranslation();
  return (
    <AuthField
      label={t('auth.emailLabel')}
      inputMode="email"
      autoComplete="email"
      autoCapitalize="none"
      spellCheck={false}
      placeholder={t('auth.emailPlaceholder')}
      icon={<PixelGlyph name="envelope" />}
      {...props}
    />
  );
}

function OnlineCounter() {
  const { t, i18n } = useTranslation();
  const [count, setCount] = useState<number | null>(publicUserCounter.count);
  useEffect(() => publicUserCounter.subscribe(setCount), []);
  const shown = count === null ? '…' : new Intl.NumberFormat(i18n.language?.startsWith('en') ? 'en-US' : 'ru-RU').format(count);
  return (
    <div className={styles.online}>
      <div className={styles.onlineAvatars} aria-hidden="true">
        {[0, 1, 2, 3].map((i) => (
          <PixelMemberAvatar key={i} index={i} size={28} className={styles.onlineAvatar} />
        ))}
      </div>
      <div>
        {/* The count arrives formatted; `replace` keeps i18next from treating it as a plural count. */}
        <strong className={styles.onlineCount}>{t('auth.online', { replace: { count: shown } })}</strong>
        <span className={styles.onlineSub}>{t('auth.onlineSub')}</span>
      </div>
    </div>
  );
}

function Hero() {
  const { t } = useTranslation();
  return (
    <aside className={styles.hero} style={{ backgroundImage: `url(${assetPath('auth-hero-mountain.png')})` }}>
      <div className={styles.heroShade} />
      <div className={styles.heroCopy}>
        <ProductMark />
        <h2 className={styles.heroHeadline}>
          <span>{t('auth.heroHeadline1')}</span>
          <span className={styles.heroAccent}>{t('auth.heroHeadline2')}</span>
        </h2>
        <p className={styles.heroSub}>
          {t('auth.heroSub1')}
          <br />
          {t('auth.heroSub2')}
        </p>
        <ul className={styles.chips}>
          <li className={styles.chip}>
            <PixelGlyph name="mic" className={styles.chipGlyph} />
            {t('auth.chipVoice')}
          </li>
          <li className={styles.chip}>
            <PixelGlyph name="browser" className={styles.chipGlyph} />
            {t('auth.chipBrowser')}
          </li>
          <li className={styles.chip}>
            <PixelGlyph name="bolt" className={styles.chipGlyph} />
            {t('auth.chipNoInstall')}
          </li>
        </ul>
        <OnlineCounter />
      </div>
    </aside>
  );
}

function MainScreen({ s }: { s: AuthPageState }) {
  const { t } = useTranslation();
  const message = useMessage();
  const registering = s.mode === 'register';
  const showPassword = registering || s.step === 'password';
  const passwordId = fieldId(t('auth.passwordLabel'));
  const passwordError = message(s.errors.password);
  const title = registering ? 'auth.createTitle' : 'auth.loginTitle';
  const sub = registering ? 'auth.createSub' : s.step === 'email' ? 'auth.loginEmailSub' : 'auth.loginSub';
  const submitLabel = s.busy
    ? t(registering ? 'auth.submittingRegister' : 'auth.submittingLogin')
    : t(registering ? 'auth.submitRegister' : s.step === 'email' ? 'auth.continueWithEmail' : 'auth.submitLogin');

  return (
    <div className={styles.split}>
      <Hero />
      <main className={styles.panel}>
        <div className={styles.panelTop}>
          <LanguageSwitch size="compact" />
        </div>
        <div className={styles.tabs} role="tablist" aria-label={t('auth.tablistLabel')}>
          {(['login', 'register'] as const).map((mode) => (
            <button
              key={mode}
              type="button"
              role="tab"
              aria-selected={s.mode === mode}
              className={styles.tab}
              onClick={() => {
                if (s.mode !== mode) s.switchMode(mode);
              }}
            >
              {t(mode === 'login' ? 'auth.tabLogin' : 'auth.tabRegister')}
            </button>
          ))}
        </div>
        <form key={s.mode} className={styles.form} noValidate onSubmit={prevent(s.submitMain)}>
          <h1 className={styles.title}>{t(title)}</h1>
          <p className={styles.sub}>{t(sub)}</p>
          <GeneralError message={message(s.errors.general)} />
          <EmailField value={s.form.email} onValue={(v) => s.setField('email', v)} error={message(s.errors.email)} />
          {registering ? (
            <>
              <AuthField
                label={t('auth.nameLabel')}
                autoComplete="name"
                placeholder={t('auth.namePlaceholder')}
                helper={t('auth.nameHelper')}
                icon={<IconUser />}
                value={s.form.username}
                onValue={(v) => s.setField('username', v)}
                error={message(s.errors.username)}
              />
              <AuthField
                label={t('auth.nicknameLabel')}
                autoComplete="username"
                placeholder={t('auth.nicknamePlaceholder')}
                helper={t('auth.nicknameHelper')}
                icon={<span className={styles.at}>@</span>}
                value={s.form.nickname}
                onValue={(v) => s.setField('nickname', v)}
                error={message(s.errors.nickname)}
              />
            </>
          ) : null}
          {showPassword ? (
            <div className={styles.field} data-invalid={passwordError ? 'true' : undefined}>
              <div className={styles.labelRow}>
                <label className={styles.label} htmlFor={passwordId}>
                  {t('auth.passwordLabel')}
                </label>
                {!registering ? (
                  <button type="button" className={styles.linkButton} onClick={() => s.switchMode('forgot')}>
                    {t('auth.forgot')}
                  </button>
                ) : null}
              </div>
              <div className={styles.inputWrap}>
                <span className={styles.inputIcon} aria-hidden="true">
                  <IconLock />
                </span>
                <input
                  id={passwordId}
                  className={styles.input}
                  data-with-icon="true"
                  data-with-toggle="true"
                  type={s.passwordVisible ? 'text' : 'password'}
                  autoComplete={registering ? 'new-password' : 'current-password'}
                  placeholder={t('auth.passwordPlaceholder')}
                  value={s.form.password}
                  aria-invalid={passwordError ? true : undefined}
                  autoFocus={!registering}
                  onChange={(event) => s.setField('password', event.target.value)}
                />
                <button
                  type="button"
                  className={styles.eye}
                  aria-label={t(s.passwordVisible ? 'auth.hidePassword' : 'auth.showPassword')}
                  aria-pressed={s.passwordVisible}
                  onClick={() => s.setPasswordVisible(!s.passwordVisible)}
                >
                  <EyeIcon open={!s.passwordVisible} />
                </button>
              </div>
              {passwordError ? (
                <p className={styles.fieldError} role="alert">
                  {passwordError}
                </p>
              ) : registering ? (
                <PasswordStrengthMeter password={s.form.password} />
              ) : null}
            </div>
          ) : null}
          {registering ? (
            <AuthField
              label={t('auth.confirmLabel')}
              type={s.passwordVisible ? 'text' : 'password'}
              autoComplete="new-password"
              placeholder={t('auth.confirmPlaceholder')}
              icon={<IconLock />}
              value={s.form.confirmPassword}
              onValue={(v) => s.setField('confirmPassword', v)}
              error={message(s.errors.confirmPassword)}
            />
          ) : null}
          {registering ? (
            <div className={styles.consent}>
              <label className={styles.consentLabel}>
                <input type="checkbox" checked={s.consent} onChange={(event) => s.setConsentTicked(event.target.checked)} />
                <span>
                  {t('auth.consentPre')}{' '}
                  <a href="/personal-data-consent" target="_blank" rel="noopener noreferrer">
                    {t('auth.consentPdn')}
                  </a>{' '}
                  {t('auth.consentMid')}{' '}
                  <a href="/terms" target="_blank" rel="noopener noreferrer">
                    {t('auth.consentTerms')}
                  </a>{' '}
                  {t('auth.consentAnd')}{' '}
                  <a href="/privacy" target="_blank" rel="noopener noreferrer">
                    {t('auth.consentPrivacy')}
                  </a>
                  .
                </span>
              </label>
              {s.errors.consent ? (
                <p className={styles.fieldError} role="alert">
                  {message(s.errors.consent)}
                </p>
              ) : null}
            </div>
          ) : null}
          <button type="submit" className={styles.primary} disabled={s.busy} aria-busy={s.busy}>
            {s.busy ? <BrandMascot mood="listen" size={22} className={styles.busyMascot} /> : null}
            {submitLabel}
          </button>
          {!registering && s.step === 'password' ? (
            <div className={styles.stepActions}>
              <button type="button" className={styles.ghost} disabled={s.busy} onClick={s.requestLoginCode}>
                {t('auth.loginCodeButton')}
              </button>
              <button type="button" className={styles.linkButton} onClick={s.changeEmail}>
                {t('auth.changeEmail')}
              </button>
            </div>
          ) : null}
          <p className={styles.switchLine}>
            {t(registering ? 'auth.haveAccount' : 'auth.noAccount')}{' '}
            <button type="button" className={styles.linkButton} onClick={() => s.switchMode(registering ? 'login' : 'register')}>
              {t(registering ? 'auth.goLogin' : 'auth.goRegister')}
            </button>
          </p>
        </form>
      </main>
    </div>
  );
}

function CompactFrame({ onBackToLanding, children }: { onBackToLanding: (() => void) | undefined; children: React.ReactNode }) {
  const { t } = useTranslation();
  return (
    <div className={styles.compactPage}>
      <div className={styles.compactTop}>
        {onBackToLanding ? (
          <button type="button" className={styles.linkButton} onClick={onBackToLanding}>
            ← {t('auth.backToLanding')}
          </button>
        ) : (
          <span />
        )}
        <LanguageSwitch size="compact" />
      </div>
      <div className={styles.card}>
        <ProductMark />
        {children}
      </div>
    </div>
  );
}

function CodeScreen({ s, onBackToLanding }: { s: AuthPageState; onBackToLanding: (() => void) | undefined }) {
  const { t } = useTranslation();
  const message = useMessage();
  const resendLabel = { idle: 'auth.verifyResend', sending: 'auth.verifyResending', sent: 'auth.verifyResent' }[s.resendState];
  return (
    <CompactFrame onBackToLanding={onBackToLanding}>
      <BrandMascot mood="listen" size={96} className={styles.cardMascot} />
      <form className={styles.form} noValidate onSubmit={prevent(s.submitCode)}>
        <h1 className={styles.title}>{t(s.verifying ? 'auth.verifyTitle' : 'auth.loginCodeTitle')}</h1>
        <p className={styles.sub} data-testid="code-sent-to">
          {/* The address is the person's own typing: it goes in as a value, never as markup. */}
          <SafeTrans i18nKey="auth.verifyCodeSentTo" values={{ email: s.codeScreenEmail }} components={{ mail: <strong /> }} />
        </p>
        <AuthField
          label={t('auth.verifyCodeLabel')}
          className={styles.codeInput}
          inputMode="numeric"
          autoComplete="one-time-code"
          placeholder="000000"
          autoFocus
          value={s.code}
          onValue={s.setCode}
        />
        <GeneralError message={message(s.errors.general)} />
        <button type="submit" className={styles.primary} disabled={s.busy || s.code.length !== 6}>
          {t(s.busy ? 'auth.verifySubmitting' : 'auth.verifySubmit')}
        </button>
        <p className={styles.hint}>{t('auth.verifySpamHint')}</p>
        <div className={styles.stepActions}>
          <button type="button" className={styles.ghost} disabled={s.resendState !== 'idle'} onClick={s.resend}>
            {t(resendLabel)}
          </button>
          <button type="button" className={styles.linkButton} onClick={() => s.switchMode('login')}>
            {t('auth.backToLogin')}
          </button>
        </div>
      </form>
    </CompactFrame>
  );
}

function RecoveryScreen({ s, onBackToLanding }: { s: AuthPageState; onBackToLanding: (() => void) | undefined }) {
  const { t } = useTranslation();
  const message = useMessage();
  if (s.recoverySent !== null) {
    return (
      <CompactFrame onBackToLanding={onBackToLanding}>
        <BrandMascot mood="hello" size={96} className={styles.cardMascot} />
        <div className={styles.form} role="status">
          <h1 className={styles.title}>{t('auth.checkEmailTitle')}</h1>
          <p className={styles.sub}>{t('auth.resetSentNeutral', { email: s.recoverySent })}</p>
          <button type="button" className={styles.primary} onClick={() => s.switchMode('login')}>
            {t('auth.backToLogin')}
          </button>
        </div>
      </CompactFrame>
    );
  }
  return (
    <CompactFrame onBackToLanding={onBackToLanding}>
      <form className={styles.form} noValidate onSubmit={prevent(s.submitRecovery)}>
        <BrandMascot mood="idle" size={96} className={styles.cardMascot} />
        <h1 className={styles.title}>{t('auth.recoveryTitle')}</h1>
        <EmailField autoFocus value={s.recoveryEmail} onValue={s.setRecoveryEmail} error={message(s.errors.email)} />
        <GeneralError message={message(s.errors.general)} />
        <button type="submit" className={styles.primary} disabled={s.busy}>
          {t(s.busy ? 'auth.recoverySubmitting' : 'auth.recoverySubmit')}
        </button>
        <button type="button" className={styles.linkButton} onClick={() => s.switchMode('login')}>
          {t('auth.backToLogin')}
        </button>
      </form>
    </CompactFrame>
  );
}

export default function AuthPage({ onSuccess, onBackToLanding }: AuthPageProps) {
  const s = useAuthPage(onSuccess, initialMode(typeof location === 'undefined' ? '/' : location.pathname));
  return (
    <div className={`qy-auth ${styles.page}`} data-page="AuthPage" data-screen-name={s.screen}>
      {s.screen === 'code' ? (
        <CodeScreen s={s} onBackToLanding={onBackToLanding} />
      ) : s.screen === 'recovery' ? (
        <RecoveryScreen s={s} onBackToLanding={onBackToLanding} />
      ) : (
        <MainScreen s={s} />
      )}
    </div>
  );
}
