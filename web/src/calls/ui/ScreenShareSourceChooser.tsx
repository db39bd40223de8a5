// What to share: the computer's screen (with or without its sound, at the chosen quality), or an
// iPhone/iPad through AirPlay — the desktop app's own receiver, or a Mac's display flow.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { ScreenContentMode, ScreenResolution } from '../voice/types';
import { useDialogFocus } from './useDialogFocus';
import styles from './CallUi.module.css';
import { backdropHandlers } from '../../core/dialog/backdropDismiss';

export type AirPlayDisplayState = 'idle' | 'picking' | 'ready' | 'confirming' | 'entering' | 'active';

export interface ScreenSettings { screenResolution: ScreenResolution; screenContentMode: ScreenContentMode; screenTopLayerPriority: boolean }

export interface ScreenShareSourceChooserProps {
  onChoose: (withSound: boolean) => void;
  settings: ScreenSettings;
  onSettings: (change: Partial<ScreenSettings>) => void;
  /** The desktop app's receiver can be offered. */
  nativeAirPlay: boolean;
  /** A Mac browser that can capture a display and go full screen. */
  macDisplayFlow: boolean;
  /** Which sound hint applies: the desktop app captures the system itself, Safari only tabs. */
  audioHint: 'native' | 'webkit' | 'default';
  /** The desktop application shares the first monitor whole: no tab or window to pick. */
  firstMonitorOnly?: boolean;
  airPlayState: AirPlayDisplayState;
  airPlayError: string;
  airPlayUnverified: boolean;
  airPlayPreview: MediaStream | null;
  onPrepareAirPlay: () => void;
  onRetryAirPlay: () => void;
  onStartAirPlay: () => void;
  onResetAirPlay: () => void;
  onStopAirPlay: () => void;
  /** The native receiver's wizard (the AirPlay preview lives there), given where it exists. */
  nativeWizard?: ((back: () => void) => ReactNode) | undefined;
  onClose: () => void;
}

type Step = 'source' | 'desktop' | 'airplay' | 'native-airplay';

function Preview({ stream }: { stream: MediaStream | null }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.srcObject = stream;
  }, [stream]);
  return <video ref={ref} className={styles.preview} muted playsInline autoPlay />;
}

function Curtain(p: ScreenShareSourceChooserProps) {
  const { t } = useTranslation();
  const ref = useDialogFocus<HTMLDivElement>();
  const [confirmed, setConfirmed] = useState(false);
  useEffect(() => setConfirmed(false), [p.airPlayPreview]);
  let content: ReactNode;
  if (p.airPlayState === 'confirming') {
    content = (
      <>
        <h2 className={styles.dialogTitle}>{t('screenShare.airPlay.confirmTitle')}</h2>
        <p className={styles.dialogText}>{t('screenShare.airPlay.confirmText')}</p>
        <Preview stream={p.airPlayPreview} />
        {p.airPlayUnverified ? <p className={styles.error}>{t('screenShare.airPlay.unverifiedSurface')}</p> : null}
        {p.airPlayError ? <p className={styles.error}>{t(p.airPlayError)}</p> : null}
        <label className={styles.check}><input type="checkbox" checked={confirmed} onChange={(e) => setConfirmed(e.target.checked)} />{t('screenShare.airPlay.displayConfirmed')}</label>
        <div className={styles.buttons}>
          <button type="button" className={styles.pill} onClick={p.onRetryAirPlay}>{t('screenShare.airPlay.chooseAgain')}</button>
          <button type="button" className={styles.primary} disabled={!confirmed} onClick={p.onStartAirPlay}>{t('screenShare.airPlay.protectAndStart')}</button>
        </div>
        <button type="button" className={styles.small} style={{ alignSelf: 'center' }} onClick={() => { p.onResetAirPlay(); p.onClose(); }}>{t('common.cancel')}</button>
      </>
    );
  } else if (p.airPlayState === 'entering') {
    content = (
      <>
        <h2 className={styles.dialogTitle}>{t('screenShare.airPlay.protectingTitle')}</h2>
        <p className={styles.dialogText}>{t('screenShare.airPlay.protectingText')}</p>
        <progress />
      </>
    );
  } else {
    content = (
      <>
        <h2 className={styles.dialogTitle}>{t('screenShare.airPlay.activeTitle')}</h2>
        <p className={styles.dialogText}>{t('screenShare.airPlay.activeText')}</p>
        <ol className={styles.steps}>
          <li>{t('screenShare.airPlay.liveStep1')}</li>
          <li>{t('screenShare.airPlay.liveStep2')}</li>
          <li>{t('screenShare.airPlay.liveStep3')}</li>
        </ol>
        <p className={styles.hint}>{t('screenShare.airPlay.privacyNote')}</p>
        <button type="button" className={styles.danger} style={{ width: 'auto', padding: '0 14px', borderRadius: 999 }} onClick={p.onStopAirPlay}>{t('screenShare.stopSharing')}</button>
      </>
    );
  }
  return (
    <div id="airplay-share-curtain" className={styles.curtain} role="dialog" aria-modal="true">
      <div ref={ref} className={styles.dialog} tabIndex={-1}>{content}</div>
    </div>
  );
}

export function ScreenShareSourceChooser(p: ScreenShareSourceChooserProps) {
  const { t } = useTranslation();
  const hasSources = p.nativeAirPlay || p.macDisplayFlow;
  const [step, setStep] = useState<Step>(hasSources ? 'source' : 'desktop');
  const curtain = p.airPlayState === 'confirming' || p.airPlayState === 'entering' || p.airPlayState === 'active';
  const ref = useDialogFocus<HTMLDivElement>(() => { if (!curtain) p.onClose(); });
  if (curtain) return <Curtain {...p} />;

  const closeOutside = () => {
    if (step === 'airplay' && p.airPlayState === 'picking') return;
    p.onClose();
  };
  const back = <button type="button" className={styles.small} onClick={() => { if (step === 'airplay') p.onResetAirPlay(); setStep('source'); }}>{t('dm.back')}</button>;

  let content: ReactNode;
  if (step === 'source') {
    content = (
      <>
        <h2 className={styles.dialogTitle}>{t('screenShare.chooseTitle')}</h2>
        <p className={styles.hint}>{t('screenShare.chooseSourceSubtitle')}</p>
        <button type="button" className={styles.option} onClick={() => setStep('desktop')}>
          <strong>{t('screenShare.computerSource')}</strong><span>{t(p.firstMonitorOnly ? 'screenShare.computerSourceHintDesktop' : 'screenShare.computerSourceHint')}</span>
        </button>
        <button type="button" className={styles.option} onClick={() => setStep(p.nativeAirPlay ? 'native-airplay' : 'airplay')} data-option="airplay">
          <strong>{t('screenShare.airPlay.source')}</strong><span>{t(p.nativeAirPlay ? 'nativeAirPlay.sourceHint' : 'screenShare.airPlay.sourceHint')}</span>
        </button>
      </>
    );
  } else if (step === 'desktop') {
    const soundHint = p.audioHint === 'native' ? 'screenShare.nativeAudioHint' : p.audioHint === 'webkit' ? 'screenShare.webkitAudioHint' : 'screenShare.withSoundHint';
    content = (
      <>
        {hasSources ? back : null}
        <h2 className={styles.dialogTitle}>{t('screenShare.desktopTitle')}</h2>
        <p className={styles.hint}>{t('screenShare.chooseSubtitle')}</p>
        <fieldset className={styles.field} style={{ border: 0, padding: 0, margin: 0, gap: 8 }}>
          <legend className={styles.hint}>{t('settings.screenQuality')}</legend>
          <label className={styles.field}>
            <span>{t('screenShare.qualityResolution')}</span>
            <select value={p.settings.screenResolution} onChange={(e) => p.onSettings({ screenResolution: e.target.value as ScreenResolution })}>
              <option value="1080">1080p (Full HD)</option>
              <option value="1440">1440p (2K)</option>
              <option value="source">{t('settings.resSource')}</option>
            </select>
          </label>
          <label className={styles.field}>
            <select aria-label={t('settings.screenQuality')} value={p.settings.screenContentMode} onChange={(e) => p.onSettings({ screenContentMode: e.target.value as ScreenContentMode })}>
              <option value="auto">{t('settings.screenModeAuto')}</option>
              <option value="detail">{t('settings.screenModeDetail')}</option>
              <option value="motion">{t('settings.screenModeMotion')}</option>
            </select>
          </label>
          <label className={styles.check}>
            <input type="checkbox" checked={p.settings.screenTopLayerPriority} onChange={(e) => p.onSettings({ screenTopLayerPriority: e.target.checked })} />
            <span>{t('screenShare.topLayerPriority')} <span className={styles.hint}>{t('screenShare.topLayerPriorityHint')}</span></span>
          </label>
          <p className={styles.hint}>{t('screenShare.qualityHint')}</p>
        </fieldset>
        <button type="button" className={styles.option} onClick={() => p.onChoose(true)} data-option="with-sound">
          <strong>{t('screenShare.withSound')}</strong><span>{t(soundHint)}</span>
        </button>
        <button type="button" className={styles.option} onClick={() => p.onChoose(false)} data-option="no-sound">
          <strong>{t('screenShare.noSound')}</strong><span>{t('screenShare.noSoundHint')}</span>
        </button>
      </>
    );
  } else if (step === 'airplay') {
    content = (
      <>
        {back}
        <h2 className={styles.dialogTitle}>{t('screenShare.airPlay.title')}</h2>
        <p className={styles.hint}>{t('screenShare.airPlay.subtitle')}</p>
        <ol className={styles.steps}>
          {[1, 2, 3].map((n) => <li key={n}><strong>{t(`screenShare.airPlay.step${n}Title`)}</strong>{t(`screenShare.airPlay.step${n}Text`)}</li>)}
        </ol>
        <p className={styles.hint}>{t('screenShare.airPlay.videoOnly')}</p>
        <p className={styles.hint}>{t('screenShare.airPlay.notificationsWarning')}</p>
        {p.airPlayError ? <p className={styles.error}>{t(p.airPlayError)}</p> : null}
        <button type="button" className={styles.primary} disabled={p.airPlayState === 'picking'} onClick={p.onPrepareAirPlay}>
          {t(p.airPlayState === 'picking' ? 'screenShare.airPlay.picking' : 'screenShare.airPlay.pickDisplay')}
        </button>
      </>
    );
  } else {
    return p.nativeWizard ? <>{p.nativeWizard(() => setStep('source'))}</> : null;
  }
  return (
    <div className={styles.backdrop} {...backdropHandlers(closeOutside)} data-region="share-chooser" data-step={step}>
      <div ref={ref} className={styles.dialog} role="dialog" aria-modal="true" aria-label={t('screenShare.title')} tabIndex={-1}>{content}</div>
    </div>
  );
}
