// The state of the sign-in page and everything its buttons do. The page component only draws it.

import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../core/api';
import { EmailNotVerifiedError, errorMessage, PasswordNotSetError } from '../core/http/errors';
import type { User } from '../core/records/user';
import { normalizeHandle } from '../social/publicHandle';
import {
  codeDigits,
  completeCode,
  EMPTY_FORM,
  isEmail,
  normaliseEmail,
  RESENT_SHOWN_MS,
  validateAuthForm,
  type AuthErrorField,
  type AuthForm,
  type AuthMode,
  type LoginStep,
} from './rules';
import { finishSignIn, passwordLogin, resendVerification } from './signin';

/** A message is a dictionary key (translated when drawn) or a finished text from the service. */
export type Message = { key: string } | { text: string };
export type AuthErrors = Partial<Record<AuthErrorField, Message>>;
export type ResendState = 'idle' | 'sending' | 'sent';

const key = (k: string): Message => ({ key: k });

/** The failure's own translated text, else the given fallback key. */
function failureMessage(failure: unknown, fallback: string): Message {
  const text = errorMessage(failure);
  return text ? { text } : key(fallback);
}

function keyed(errors: Partial<Record<AuthErrorField, string>>): AuthErrors {
  const out: AuthErrors = {};
  for (const [field, k] of Object.entries(errors) as Array<[AuthErrorField, string]>) out[field] = key(k);
  return out;
}

export function initialMode(path: string): AuthMode {
  return path === '/register' ? 'register' : 'login';
}

export function useAuthPage(onSuccess: (user: User) => void, startMode: AuthMode) {
  const [mode, setMode] = useState<AuthMode>(startMode);
  const [step, setStep] = useState<LoginStep>('email');
  const [form, setForm] = useState<AuthForm>(EMPTY_FORM);
  const [errors, setErrors] = useState<AuthErrors>({});
  const [submitted, setSubmitted] = useState(false);
  const [busy, setBusy] = useState(false);
  const [passwordVisible, setPasswordVisible] = useState(false);
  const [consent, setConsent] = useState(false);
  const [recoveryEmail, setRecoveryEmail] = useState('');
  const [recoverySent, setRecoverySent] = useState<string | null>(null);
  const [verificationEmail, setVerificationEmail] = useState<string | null>(null);
  const [loginCodeEmail, setLoginCodeEmail] = useState<string | null>(null);
  const [codeEmail, setCodeEmail] = useState('');
  const [code, setCodeState] = useState('');
  const [resendState, setResendState] = useState<ResendState>('idle');
  const resendTimer = useRef<number | undefined>(undefined);
  // Answers of a screen that was left meanwhile (mode switch, unmount) are dropped.
  const generation = useRef(0);

  useEffect(() => () => window.clearTimeout(resendTimer.current), []);

  const switchMode = useCallback((next: AuthMode) => {
    generation.current++;
    window.clearTimeout(resendTimer.current);
    setMode(next);
    setStep('email');
    setForm(EMPTY_FORM);
    setErrors({});
    setSubmitted(false);
    setBusy(false);
    setPasswordVisible(false);
    setConsent(false);
    setRecoveryEmail('');
    setRecoverySent(null);
    setVerificationEmail(null);
    setLoginCodeEmail(null);
    setCodeEmail('');
    setCodeState('');
    setResendState('idle');
  }, []);

  const setField = (field: keyof AuthForm, value: string) => {
    setForm((current) => ({ ...current, [field]: value }));
    if (mode === 'login' && field === 'email' && step !== 'email') {
      setStep('email');
      setLoginCodeEmail(null);
      setCodeEmail('');
    }
    if (submitted) {
      setErrors((current) => {
        const { [field]: _field, general: _general, ...rest } = current;
        return rest;
      });
    }
  };

  const changeEmail = () => {
    setStep('email');
    setLoginCodeEmail(null);
    setCodeEmail('');
    setErrors({});
  };

  const setConsentTicked = (ticked: boolean) => {
    setConsent(ticked);
    if (submitted) {
      setErrors((current) => {
        const { consent: _consent, ...rest } = current;
        return rest;
      });
    }
  };

  /** Runs a request with busy set; the answer is applied only while the screen is still the same. */
  const run = async (work: (current: () => boolean) => Promise<void>) => {
    const mine = generation.current;
    const current = () => generation.current === mine;
    setBusy(true);
    try {
      await work(current);
    } finally {
      if (current()) setBusy(false);
    }
  };

  const openCodeScreen = (email: string, verification: boolean) => {
    if (verification) setVerificationEmail(email);
    else setLoginCodeEmail(email);
    setCodeState('');
    setErrors({});
    setResendState('idle');
  };

  const submitMain = () => {
    if (busy) return;
    setSubmitted(true);
    const found = validateAuthForm(form, { mode, step, consent });
    setErrors(keyed(found));
    if (Object.keys(found).length > 0) return;

    void run(async (current) => {
      try {
        if (mode === 'login' && step === 'email') {
          const email = normaliseEmail(form.email);
          const answer = await api.loginStart({ email });
          if (!current()) return;
          if (answer.passwordAvailable) {
            setForm((f) => ({ ...f, email }));
            setStep('password');
            setSubmitted(false);
            setErrors({});
          } else {
            // The service sent the code with its answer; the code screen only asks for it.
            setCodeEmail(email);
            openCodeScreen(email, false);
          }
        } else if (mode === 'register') {
          // The nickname was judged without its "@" and in lower case; that is the one to register.
          const nickname = normalizeHandle(form.nickname);
          await api.register({ email: form.email, username: form.username, nickname, password: form.password, consent: true });
          if (current()) openCodeScreen(form.email, true);
        } else {
          const result = await passwordLogin(form.email, form.password);
          if (!current()) return;
          onSuccess(result.kind === 'recovered' ? result.user : finishSignIn(result.answer));
        }
      } catch (failure) {
        if (!current()) return;
        if (failure instanceof EmailNotVerifiedError) {
          openCodeScreen(failure.email, true);
        } else if (failure instanceof PasswordNotSetError) {
          setCodeEmail(failure.email);
          setErrors({ general: key('auth.passwordlessChoice') });
        } else {
          setErrors({ general: failureMessage(failure, 'auth.errGeneric') });
        }
      }
    });
  };

  const requestLoginCode = () => {
    if (busy) return;
    const email = (codeEmail || form.email).trim();
    if (email === '') return setErrors({ email: key('auth.errRequired') });
    if (!isEmail(email)) return setErrors({ email: key('auth.errInvalidEmail') });
    setErrors({});
    void run(async (current) => {
      try {
        await api.requestEmailCode({ email });
        if (current()) openCodeScreen(email, false);
      } catch (failure) {
        if (current()) setErrors({ general: failureMessage(failure, 'auth.loginCodeSendError') });
      }
    });
  };

  const codeScreenEmail = verificationEmail ?? loginCodeEmail ?? '';

  const setCode = (typed: string) => {
    setCodeState(codeDigits(typed));
  };

  const submitCode = () => {
    if (busy) return;
    const clean = completeCode(code);
    if (clean === null) return setErrors({ general: key('auth.verifyCodeInvalid') });
    const email = codeScreenEmail;
    const verifying = verificationEmail !== null;
    void run(async (current) => {
      try {
        const answer = verifying ? await api.verifyEmail({ email, code: clean }) : await api.loginWithEmailCode({ email, code: clean });
        if (current()) onSuccess(finishSignIn(answer));
      } catch (failure) {
        if (current()) setErrors({ general: failureMessage(failure, 'auth.verifyCodeInvalid') });
      }
    });
  };

  const resend = () => {
    if (resendState !== 'idle') return;
    const mine = generation.current;
    const email = codeScreenEmail;
    const verifying = verificationEmail !== null;
    setResendState('sending');
    void (verifying ? resendVerification(email) : api.requestEmailCode({ email })).then(
      () => {
        if (generation.current !== mine) return;
        setCodeState('');
        setResendState('sent');
        window.clearTimeout(resendTimer.current);
        resendTimer.current = window.setTimeout(() => setResendState('idle'), RESENT_SHOWN_MS);
      },
      (failure: unknown) => {
        if (generation.current !== mine) return;
        setResendState('idle');
        setErrors({ general: failureMessage(failure, 'auth.loginCodeSendError') });
      },
    );
  };

  const submitRecovery = () => {
    if (busy) return;
    const email = recoveryEmail;
    if (email === '') return setErrors({ email: key('auth.errRequired') });
    if (!isEmail(email)) return setErrors({ email: key('auth.errInvalidEmail') });
    setErrors({});
    void run(async (current) => {
      try {
        await api.forgotPassword({ email });
        if (current()) setRecoverySent(email);
      } catch (failure) {
        if (current()) setErrors({ general: failureMessage(failure, 'auth.errCheckAccount') });
      }
    });
  };

  const screen: 'code' | 'recovery' | 'main' =
    verificationEmail !== null || loginCodeEmail !== null ? 'code' : mode === 'forgot' ? 'recovery' : 'main';

  return {
    screen,
    mode,
    step,
    form,
    errors,
    busy,
    passwordVisible,
    consent,
    recoveryEmail,
    recoverySent,
    verifying: verificationEmail !== null,
    codeScreenEmail,
    code,
    resendState,
    switchMode,
    setField,
    changeEmail,
    setConsentTicked,
    setPasswordVisible,
    setRecoveryEmail: (value: string) => {
      setRecoveryEmail(value);
      setErrors({});
    },
    submitMain,
    requestLoginCode,
    setCode,
    submitCode,
    resend,
    submitRecovery,
  };
}

export type AuthPageState = ReturnType<typeof useAuthPage>;
