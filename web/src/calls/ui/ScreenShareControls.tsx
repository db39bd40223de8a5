// The member's own share: a preview, its source, and switch or stop.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useDialogFocus } from './useDialogFocus';
import styles from './CallUi.module.css';
import { backdropHandlers } from '../../core/dialog/backdropDismiss';

export interface ScreenShareControlsProps {
  stream: MediaStream;
  onSwitch: () => Promise<void> | void;
  onStop: () => void;
  onClose: () => void;
}

export function ScreenShareControls({ stream, onSwitch, onStop, onClose }: ScreenShareControlsProps) {
  const { t } = useTranslation();
  const ref = useDialogFocus<HTMLDivElement>(onClose);
  const video = useRef<HTMLVideoElement>(null);
  const [size, setSize] = useState<string>('');
  const [switching, setSwitching] = useState(false);
  const track = stream.getVideoTracks()[0];
  useEffect(() => {
    const el = video.current;
    if (!el) return undefined;
    el.srcObject = stream;
    void el.play().catch(() => undefined);
    const measure = () => { if (el.videoWidth) setSize(`${el.videoWidth}×${el.videoHeight}`); };
    el.addEventListener('resize', measure);
    el.addEventListener('loadedmetadata', measure);
    return () => {
      el.removeEventListener('resize', measure);
      el.removeEventListener('loadedmetadata', measure);
    };
  }, [stream]);
  const switchSource = async () => {
    setSwitching(true);
    try { await onSwitch(); } finally { setSwitching(false); }
  };
  return (
    <div className={styles.backdrop} {...backdropHandlers(onClose)} data-region="share-controls">
      <div ref={ref} className={styles.dialog} role="dialog" aria-modal="true" aria-label={t('screenShare.aria')} tabIndex={-1}>
        <div className={styles.popRow} style={{ justifyContent: 'space-between' }}>
          <div>
            <h2 className={styles.dialogTitle}>{t('screenShare.title')}</h2>
            <p className={styles.hint}>{t('screenShare.subtitle')}</p>
          </div>
          <span className={styles.liveTag}>{t('screenShare.live')}</span>
        </div>
        <video ref={video} className={styles.preview} muted playsInline autoPlay />
        <div className={styles.rowMeta}>
          {size ? <span>{size}</span> : null}
          <span>{t(stream.getAudioTracks().length > 0 ? 'screenShare.withAudio' : 'screenShare.noAudio')}</span>
          <span>{t('screenShare.source', { label: track?.label ?? '' })}</span>
        </div>
        <div className={styles.buttons}>
          <button type="button" className={styles.pill} disabled={switching} onClick={() => void switchSource()}>{t(switching ? 'screenShare.pickingSource' : 'screenShare.switchScreen')}</button>
          <button type="button" className={styles.danger} style={{ width: 'auto', padding: '0 14px', borderRadius: 999 }} onClick={() => { onStop(); onClose(); }}>{t('screenShare.stopSharing')}</button>
        </div>
      </div>
    </div>
  );
}
