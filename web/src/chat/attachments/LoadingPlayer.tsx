import { useTranslation } from 'react-i18next';
import type { Attachment } from '../../core/records/message';
import { sizeLabel } from './kinds';
import styles from './Attachments.module.css';

/** Voice, audio and round videos before their players exist: the player in its loading state. */
export function LoadingPlayer({ attachment, round }: { attachment: Attachment; round: boolean }) {
  const { t } = useTranslation();
  const label = round ? t('voiceMsg.circleMessage') : t('voiceMsg.loadingAudio');
  return (
    <div className={round ? styles.roundLoading : styles.audioLoading} role="status" aria-busy="true" aria-label={label} data-kind={round ? 'roundVideo' : 'audio'}>
      <span className={styles.spinner} aria-hidden="true" />
      {!round && <span className={styles.fileName}>{attachment.name}</span>}
      {!round && <span className={styles.fileSize}>{sizeLabel(attachment.size)}</span>}
    </div>
  );
}
