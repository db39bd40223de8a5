// The composer's record button with its mode switch, the strip that stands in for the text while
// recording, and the live preview of a round video.

import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { CIRCLE_LIMIT_S, clockText, VOICE_LIMIT_S } from './names';
import type { RecordControls } from './useRecordControls';
import styles from './Recorder.module.css';

export function RecordButton({ rec, disabled }: { rec: RecordControls; disabled: boolean }) {
  const { t } = useTranslation();
  const off = disabled || rec.sending;
  const title = rec.recording ? t('voiceMsg.tapToSend') : rec.recordMode === 'voice' ? t('voiceMsg.tapToRecord') : t('chatArea.createCircle');
  return (
    <>
      {!rec.recording ? (
        <button
          type="button"
          className={styles.mode}
          disabled={off}
          onClick={() => rec.setRecordMode(rec.recordMode === 'voice' ? 'circle' : 'voice')}
          title={rec.recordMode === 'voice' ? t('voiceMsg.switchToCircle') : t('voiceMsg.switchToVoice')}
          aria-label={rec.recordMode === 'voice' ? t('voiceMsg.switchToCircle') : t('voiceMsg.switchToVoice')}
          data-testid="record-mode"
          data-mode={rec.recordMode}
        >{rec.recordMode === 'voice' ? '◯' : '🎙'}</button>
      ) : null}
      <button
        type="button"
        className={styles.record}
        disabled={off}
        data-recording={rec.recording ? 'true' : undefined}
        data-testid="record-button"
        data-mode={rec.recordMode}
        title={title}
        aria-label={rec.recording ? t('voiceMsg.tapToSend') : rec.recordMode === 'voice' ? t('voiceMsg.record') : t('chatArea.createCircle')}
        onContextMenu={(e) => e.preventDefault()}
        onMouseDown={(e) => e.preventDefault()}
        onClick={rec.toggle}
      >{rec.recording ? '➤' : rec.recordMode === 'voice' ? '🎤' : '⏺'}</button>
    </>
  );
}

/** Stands in for the text area while recording. */
export function RecordingStrip({ rec }: { rec: RecordControls }) {
  const { t } = useTranslation();
  const limit = rec.voiceRecording ? VOICE_LIMIT_S : CIRCLE_LIMIT_S;
  return (
    <div className={styles.strip} data-region="recording-strip" data-kind={rec.voiceRecording ? 'voice' : 'circle'}>
      <span className={styles.dot} aria-hidden="true" />
      <span className={styles.time} data-testid="recording-time">
        {rec.sending ? t('voiceMsg.sending', { progress: 0 }) : `${clockText(rec.seconds)} / ${clockText(limit)}`}
      </span>
      <span className={styles.hint}>{t('voiceMsg.tapToSend')}</span>
      <button type="button" className={styles.cancel} onClick={rec.cancel} aria-label={t('voiceMsg.cancel')} title={t('voiceMsg.cancel')} data-testid="recording-cancel">×</button>
    </div>
  );
}

/** The live picture of a round video being recorded. */
export function CircleOverlay({ rec }: { rec: RecordControls }) {
  const { t } = useTranslation();
  const video = useRef<HTMLVideoElement | null>(null);
  const { previewStream, cameraFacing, cameraSwitching } = rec.circle;
  useEffect(() => {
    const element = video.current;
    if (!element) return;
    element.srcObject = previewStream;
    if (previewStream) void element.play().catch(() => undefined);
  }, [previewStream]);
  if (!rec.circleRecording) return null;
  return (
    <div className={styles.circleOverlay} data-region="circle-recorder">
      <video ref={video} className={styles.preview} data-facing={cameraFacing} muted playsInline autoPlay />
      <div className={styles.circleTime}>
        <span className={styles.dot} aria-hidden="true" />
        {clockText(rec.seconds)} / {clockText(CIRCLE_LIMIT_S)}
      </div>
      <div className={styles.circleButtons}>
        <button type="button" onClick={rec.cancel} aria-label={t('voiceMsg.cancel')} title={t('voiceMsg.cancel')}>×</button>
        <button type="button" disabled={cameraSwitching} onClick={() => void rec.circle.switchCamera()} aria-label={t('voiceMsg.switchCamera', { defaultValue: 'Switch camera' })} title={t('voiceMsg.switchCamera', { defaultValue: 'Switch camera' })}>⟲</button>
        <button type="button" className={styles.circleSend} onClick={rec.send} disabled={rec.sending} data-testid="circle-send">{t('common.send')}</button>
      </div>
    </div>
  );
}
