// Asked of every member in the call before a recording starts; the answer goes back through the
// call engine.

import { useTranslation } from 'react-i18next';
import { useDialogFocus } from './useDialogFocus';
import styles from './CallUi.module.css';

export interface RecordingConsentDialogProps {
  includeCameras: boolean;
  onAccept: () => void;
  onDecline: () => void;
}

export function RecordingConsentDialog({ includeCameras, onAccept, onDecline }: RecordingConsentDialogProps) {
  const { t } = useTranslation();
  const ref = useDialogFocus<HTMLDivElement>();
  return (
    <div className={styles.backdrop} data-region="recording-consent">
      <div ref={ref} className={styles.dialog} role="alertdialog" aria-modal="true" aria-labelledby="recording-consent-title" aria-describedby="recording-consent-text" tabIndex={-1}>
        <span className={styles.rec}>REC</span>
        <h2 id="recording-consent-title" className={styles.dialogTitle}>{t('voiceRecording.consentTitle')}</h2>
        <p id="recording-consent-text" className={styles.dialogText}>{t(includeCameras ? 'voiceRecording.consentDescription' : 'voiceRecording.consentDescriptionLegacy')}</p>
        <p className={styles.hint}>{t('voiceRecording.consentScope')}</p>
        <div className={styles.buttons}>
          <button type="button" className={styles.pill} onClick={onDecline}>{t('voiceRecording.decline')}</button>
          <button type="button" className={styles.primary} onClick={onAccept}>{t('voiceRecording.accept')}</button>
        </div>
      </div>
    </div>
  );
}
