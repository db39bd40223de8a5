// Someone arrives from the Telegram bot with a sign-in code and a server invite: sign in, look at
// the invite, join (a member goes straight through), then a short success view over the shell
// that opens underneath. Runs that are superseded, or outlived by the view, deliver nothing.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { signInWithBotLink } from '../auth/TelegramAuthPage';
import type { Message } from '../auth/useAuthPage';
import { BrandMascot } from '../brand';
import { api, type LoginAnswer } from '../core/api';
import { isRetryableError } from '../core/http/fetch';
import type { InvitePreview, Server } from '../core/records/server';
import type { User } from '../core/records/user';
import { CoBrandHeading } from '../auth/ProductMark';
import { failureText, InvitedServer } from './InvitePanel';
import { closeDelay, CLOSING_MS, JOIN_PAUSE_MS, minimumLeft } from './handoffTiming';
import styles from './Invite.module.css';

export type HandoffPhase = 'waiting' | 'telegram' | 'checking' | 'ready' | 'joining' | 'success' | 'closing' | 'error';

export interface TelegramInviteHandoffProps {
  active: boolean;
  code: string;
  inviteToken: string;
  currentUser: User | null;
  appReady: boolean;
  onAuthenticated: (user: User) => void;
  onEmailRequired: (answer: LoginAnswer) => void;
  onJoined: (server: Server) => void;
  onFinished: () => void;
  onGoLogin: () => void;
  onGoHome: () => void;
  preloadShell?: () => void;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** A failure before the invite is joined, with the title an earlier step may have set. */
class RunFailure extends Error {
  constructor(readonly title: string | null, text: string) {
    super(text);
  }
}

export function TelegramInviteHandoff(props: TelegramInviteHandoffProps) {
  const { active, code, inviteToken, appReady, preloadShell } = props;
  const { t } = useTranslation();
  const [phase, setPhase] = useState<HandoffPhase>('waiting');
  const [preview, setPreview] = useState<InvitePreview | null>(null);
  const [joined, setJoined] = useState<Server | null>(null);
  const [errorTitle, setErrorTitle] = useState('');
  const [errorText, setErrorText] = useState('');
  const [retries, setRetries] = useState(0);
  const [successAt, setSuccessAt] = useState(0);
  const latest = useRef(props);
  latest.current = props;
  const run = useRef(0);

  useEffect(() => {
    preloadShell?.();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  // The view going away ends whatever run is under way.
  useEffect(() => () => void run.current++, []);

  const finish = (server: Server, mine: number) => {
    if (run.current !== mine) return;
    setJoined(server);
    setSuccessAt(Date.now());
    setPhase('success');
    latest.current.preloadShell?.();
    latest.current.onJoined(server);
  };

  useEffect(() => {
    if (!active) return;
    const mine = ++run.current;
    const current = () => run.current === mine;
    const startedAt = Date.now();
    setPhase('telegram');
    setPreview(null);
    setJoined(null);
    setErrorTitle('');
    setErrorText('');
    const text = (message: Message) => ('key' in message ? t(message.key) : message.text);
    void (async () => {
      let title: string | null = null;
      try {
        const user = latest.current.currentUser;
        if (!user || !user.email) {
          const outcome = await signInWithBotLink(code, () => !current());
          if (!outcome || !current()) return;
          if ('error' in outcome) throw new RunFailure(null, text(outcome.error));
          latest.current.onAuthenticated(outcome.answer.user);
          if (!outcome.answer.user.email) {
            latest.current.onEmailRequired(outcome.answer);
            return;
          }
        }
        setPhase('checking');
        const found = await api.serverInvite({ token: inviteToken });
        if (!current()) return;
        if (!found) {
          title = t('serverInvite.invalidTitle');
          throw new RunFailure(title, t('serverInvite.invalidDesc'));
        }
        setPreview(found);
        const servers = await api.listServers().catch(() => [] as Server[]);
        if (!current()) return;
        const member = servers.find((s) => s.id === found.id);
        if (member) {
          await pause(minimumLeft(startedAt, Date.now()));
          finish(member, mine);
          return;
        }
        setPhase('ready');
      } catch (failure) {
        if (!current()) return;
        const shown = failure instanceof RunFailure ? failure.message
          : isRetryableError(failure) ? t('telegramAuth.networkError')
          : failureText(failure, t('telegramAuth.errorFallback'));
        setErrorTitle((failure instanceof RunFailure ? failure.title : title) ?? t('telegramAuth.unavailableTitle'));
        setErrorText(shown);
        setPhase('error');
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, code, inviteToken, retries]);

  // The success view closes 2.4 s after success once the shell underneath is ready, else at 6.5 s;
  // the shell becoming ready re-times the pending close.
  useEffect(() => {
    if (phase === 'success') {
      const timer = setTimeout(() => setPhase('closing'), closeDelay(successAt, appReady, Date.now()));
      return () => clearTimeout(timer);
    }
    if (phase === 'closing') {
      const timer = setTimeout(() => latest.current.onFinished(), CLOSING_MS);
      return () => clearTimeout(timer);
    }
    return undefined;
  }, [phase, successAt, appReady]);

  const join = async () => {
    if (phase === 'joining') return;
    const mine = run.current;
    setPhase('joining');
    setErrorText('');
    try {
      const server = await api.joinByInvite({ token: inviteToken });
      await pause(JOIN_PAUSE_MS);
      finish(server, mine);
    } catch (failure) {
      if (run.current !== mine) return;
      const shown = failureText(failure, t('common.error'));
      setErrorTitle(shown);
      setErrorText(shown);
      setPhase('error');
    }
  };

  const stage = phase === 'closing' ? 'success' : phase;
  const done = phase === 'success' || phase === 'closing';
  const name = joined?.name ?? preview?.name ?? 'Quorvale';
  const title = done ? t('serverInvite.joinedTitle') : phase === 'checking' ? t('serverInvite.checking') : phase === 'joining' ? t('serverInvite.joining') : t('telegramAuth.loadingTitle');
  const description = done ? t('serverInvite.joinedDesc', { name }) : phase === 'checking' ? t('serverInvite.checkingDesc') : phase === 'joining' ? t('serverInvite.joiningDesc') : t('telegramAuth.loadingDescription');
  const busy = !(phase === 'ready' || phase === 'error' || done);

  return (
    <div className={styles.handoff} data-region="telegram-invite-handoff" data-phase={phase}>
      <CoBrandHeading />
      <section className={styles.panel} data-state={phase} aria-busy={busy || undefined}>
        {phase === 'error' ? (
          <>
            <BrandMascot mood="idle" size={120} />
            <h1 className={styles.title}>{errorTitle || t('telegramAuth.unavailableTitle')}</h1>
            <p className={styles.text}>{errorText}</p>
            <div className={styles.actions} data-wrap>
              <button type="button" className={styles.primary} onClick={() => {
                setErrorTitle('');
                setErrorText('');
                setRetries((n) => n + 1);
              }}>{t('telegramAuth.retry')}</button>
              <button type="button" onClick={props.onGoLogin}>{t('telegramAuth.loginOther')}</button>
              <button type="button" onClick={props.onGoHome}>{t('common.home')}</button>
            </div>
          </>
        ) : phase === 'ready' && preview ? (
          <>
            <InvitedServer preview={preview} />
            <div className={styles.actions}>
              <button type="button" onClick={props.onGoHome}>{t('common.cancel')}</button>
              <button type="button" className={styles.primary} onClick={() => void join()}>{t('serverInvite.join')}</button>
            </div>
          </>
        ) : (
          <div className={styles.stage} data-stage={stage} data-closing={phase === 'closing' ? 'true' : undefined} role="status">
            <span className={styles.halo} aria-hidden="true" />
            <span className={styles.ring} aria-hidden="true" />
            {phase === 'success' ? <BrandMascot mood="party" size={166} /> : <span className={styles.core} aria-hidden="true" />}
            <h1 className={styles.title}>{title}</h1>
            <p className={styles.text}>{description}</p>
          </div>
        )}
      </section>
    </div>
  );
}
