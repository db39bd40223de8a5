// The dialog in which the member turns the computer into an AirPlay receiver, watches the phone's
// screen arrive in a local preview and then hands it to the call.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { causeOf } from './report';
import { startNativeAirPlayPlayer, type NativeAirPlayPlayer } from './player';
import styles from './NativeAirPlayWizard.module.css';

export interface NativeAirPlayWizardProps {
  onBack(): void;
  onClose(): void;
  /** Publishes the player's stream in the call; answers whether it was published. */
  shareNativeAirPlay(player: NativeAirPlayPlayer): Promise<boolean> | boolean;
}

type ErrorKey = 'nativeAirPlay.codecError' | 'nativeAirPlay.connectionError' | 'nativeAirPlay.disconnected';

const FOCUSABLE = 'button:not([disabled]), input:not([disabled])';

export function NativeAirPlayWizard({ onBack, onClose, shareNativeAirPlay }: NativeAirPlayWizardProps) {
  const { t } = useTranslation();
  const [withAudio, setWithAudio] = useState(true);
  const [monitorAudio, setMonitorAudio] = useState(true);
  const [starting, setStarting] = useState(false);
  const [player, setPlayer] = useState<NativeAirPlayPlayer | null>(null);
  const [live, setLive] = useState(false);
  const [error, setError] = useState<ErrorKey | null>(null);
  const [report, setReport] = useState<string | null>(null);
  const pending = useRef<AbortController | null>(null);
  const current = useRef<NativeAirPlayPlayer | null>(null);
  const shared = useRef(false);
  const dialog = useRef<HTMLDivElement>(null);
  const back = useRef<HTMLButtonElement>(null);
  const preview = useRef<HTMLVideoElement>(null);

  useEffect(() => {
    back.current?.focus();
    return () => {
      // Leaving the wizard ends what it started, unless the call has taken the player over. The
      // player's start signal is left alone then too: aborting it would stop the shared player.
      if (shared.current) return;
      pending.current?.abort();
      current.current?.stop();
    };
  }, []);

  useEffect(() => {
    if (preview.current) preview.current.srcObject = player?.stream ?? null;
  }, [player]);

  async function connect() {
    pending.current?.abort();
    current.current?.stop();
    current.current = null;
    shared.current = false;
    setPlayer(null);
    setLive(false);
    setError(null);
    setReport(null);
    setStarting(true);
    const controller = new AbortController();
    pending.current = controller;
    const ignored = () => controller.signal.aborted || shared.current;
    try {
      const started = await startNativeAirPlayPlayer({
        withAudio,
        monitorAudio: withAudio && monitorAudio,
        signal: controller.signal,
        onFrame: () => {
          if (!controller.signal.aborted) setLive(true);
        },
        onSource: (state) => {
          if (!ignored()) setLive(state === 'live');
        },
        onEnded: (kind, text) => {
          if (ignored()) return;
          current.current = null;
          setPlayer(null);
          setLive(false);
          setReport(text);
          setError(kind === 'codec' ? 'nativeAirPlay.codecError' : kind === 'ended' ? 'nativeAirPlay.disconnected' : 'nativeAirPlay.connectionError');
        },
      });
      if (controller.signal.aborted) {
        started.stop();
        return;
      }
      current.current = started;
      setPlayer(started);
    } catch (failure) {
      if (controller.signal.aborted) return;
      setReport(causeOf(failure));
      setError(failure instanceof Error && failure.message === 'unsupported_codec' ? 'nativeAirPlay.codecError' : 'nativeAirPlay.connectionError');
    } finally {
      if (pending.current === controller) {
        pending.current = null;
        setStarting(false);
      }
    }
  }

  async function share() {
    const handed = current.current;
    if (!handed || !live) return;
    let published = false;
    // The call closes the prompt while it takes the player over, before it answers: the wizard
    // unmounts meanwhile and must already know the player is not its own to stop.
    shared.current = true;
    try {
      published = await shareNativeAirPlay(handed);
    } catch {
      published = false;
    }
    if (published) {
      handed.markShared();
      current.current = null;
      return;
    }
    shared.current = false;
    setReport(handed.report());
    handed.stop();
    current.current = null;
    setPlayer(null);
    setLive(false);
    setError('nativeAirPlay.connectionError');
  }

  function close() {
    pending.current?.abort();
    if (!shared.current) current.current?.stop();
    current.current = null;
    onClose();
  }

  function onKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    if (event.key !== 'Tab' || !dialog.current) return;
    const items = [...dialog.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    const first = items[0];
    const last = items[items.length - 1];
    if (!first || !last) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    if (event.shiftKey && at <= 0) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (at === -1 || at === items.length - 1)) {
      event.preventDefault();
      first.focus();
    }
  }

  return (
    <div ref={dialog} className={styles.wizard} role="dialog" aria-modal="true" aria-labelledby="native-airplay-title" onKeyDown={onKeyDown}>
      <div className={styles.header}>
        <button ref={back} type="button" className={styles.iconButton} onClick={onBack} aria-label={t('common.back')}>
          ←
        </button>
        <h2 id="native-airplay-title" className={styles.title}>
          {t('nativeAirPlay.title')}
        </h2>
        <button type="button" className={styles.iconButton} onClick={close} aria-label={t('common.close')}>
          ×
        </button>
      </div>
      <p className={styles.description}>{t('nativeAirPlay.description')}</p>

      {player ? (
        <>
          <p className={styles.name}>
            <strong>{player.info.name}</strong>
          </p>
          <ol className={styles.steps}>
            <li>{t('nativeAirPlay.stepNetwork')}</li>
            <li>{t('nativeAirPlay.stepMirror')}</li>
            <li>{t('nativeAirPlay.stepSelect', { name: player.info.name })}</li>
          </ol>
          <div className={styles.preview}>
            <video ref={preview} muted playsInline autoPlay data-testid="native-airplay-preview" />
            {!live && <div className={styles.waiting}>{t('nativeAirPlay.waiting')}</div>}
          </div>
          <p className={styles.note}>{t('nativeAirPlay.previewOnly')}</p>
          <button type="button" className={styles.primary} disabled={!live} onClick={() => void share()}>
            {t('nativeAirPlay.share')}
          </button>
        </>
      ) : (
        <>
          <div className={styles.options}>
            <label className={styles.check}>
              <input type="checkbox" checked={withAudio} disabled={starting} onChange={(e) => setWithAudio(e.target.checked)} />
              {t('nativeAirPlay.audio')}
            </label>
            {withAudio && (
              <label className={`${styles.check} ${styles.nested}`}>
                <input type="checkbox" checked={monitorAudio} disabled={starting} onChange={(e) => setMonitorAudio(e.target.checked)} />
                {t('nativeAirPlay.monitorAudio')}
              </label>
            )}
          </div>
          <p className={styles.note}>{t('nativeAirPlay.audioHint')}</p>
          <button type="button" className={styles.primary} disabled={starting} onClick={() => void connect()}>
            {starting ? t('nativeAirPlay.starting') : t('nativeAirPlay.connect')}
          </button>
        </>
      )}

      {error && (
        <p className={styles.error} role="alert">
          {t(error)}
        </p>
      )}
      {report && (
        <div className={styles.report}>
          <span>{t('nativeAirPlay.reportLabel')}</span>
          <code>{report}</code>
        </div>
      )}
      <p className={styles.note}>{t('nativeAirPlay.betaNote')}</p>
    </div>
  );
}
