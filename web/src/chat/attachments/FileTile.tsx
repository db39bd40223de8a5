import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Attachment } from '../../core/records/message';
import { INLINE_SAVE_LIMIT, handleSharedLinkClick, openOrDownload, saveFile } from './files';
import { extensionBadge, sizeLabel } from './kinds';
import { outwardAttachmentUrl } from './outward';
import styles from './Attachments.module.css';

export interface FileTileProps {
  attachment: Attachment;
  local: boolean;
  /** Gallery tiles open the link without the in-page progress. */
  withProgress?: boolean;
}

export function ProgressRing({ percent }: { percent: number }) {
  const r = 9;
  const length = 2 * Math.PI * r;
  return (
    <svg className={styles.ring} viewBox="0 0 24 24" aria-hidden="true">
      <circle cx="12" cy="12" r={r} fill="none" strokeWidth="3" className={styles.ringTrack} />
      <circle cx="12" cy="12" r={r} fill="none" strokeWidth="3" strokeDasharray={length} strokeDashoffset={length * (1 - percent / 100)} className={styles.ringValue} />
    </svg>
  );
}

/** A download: in the page with progress where the file is small enough, else the link itself. */
export async function downloadAttachment(attachment: Attachment, local: boolean, onProgress?: (percent: number) => void): Promise<void> {
  const name = attachment.name ?? '';
  // A fresh signed link: the address a file leaves the app with never carries the session.
  const address = await outwardAttachmentUrl(attachment.url ?? '');
  if (!address) return;
  if (handleSharedLinkClick({ preventDefault: () => undefined }, address, name)) return;
  const size = attachment.size ?? 0;
  // The desktop shell saves what the page saves into the download folder, so it goes the same way.
  if (onProgress && (local || (size > 0 && size <= INLINE_SAVE_LIMIT))) {
    try {
      await saveFile(address, name, onProgress);
      return;
    } catch {
      // Saving in the page failed: the link still works.
    }
  }
  openOrDownload(address, name);
}

export function FileTile({ attachment, local, withProgress = true }: FileTileProps) {
  const { t } = useTranslation();
  const [progress, setProgress] = useState<number | null>(null);
  const running = useRef(false);
  const name = attachment.name ?? '';
  const badge = extensionBadge(name);
  const unresolved = !attachment.url;

  const press = async () => {
    if (running.current || unresolved) return;
    running.current = true;
    try {
      await downloadAttachment(attachment, local, withProgress ? setProgress : undefined);
    } finally {
      running.current = false;
      setProgress(null);
    }
  };

  return (
    <button type="button" className={styles.file} onClick={() => void press()} aria-label={progress !== null ? t('chat.downloadingFile') : name} data-kind="file">
      <span className={styles.badge} aria-hidden="true">{badge || '📄'}</span>
      <span className={styles.fileText}>
        <span className={styles.fileName}>{unresolved ? t('chat.preparingFile') : name}</span>
        <span className={styles.fileSize}>{progress !== null ? t('chat.downloadingPct', { progress }) : sizeLabel(attachment.size)}</span>
      </span>
      <span className={styles.downloadMark} aria-hidden="true">{progress !== null ? <ProgressRing percent={progress} /> : '↓'}</span>
    </button>
  );
}
