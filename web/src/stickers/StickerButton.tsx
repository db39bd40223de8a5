// The composer's sticker button and its picker. Picking sends the sticker at once (with the reply
// being written) and closes the picker; the picker's import action opens the sticker import.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { IconSticker } from '../brand/icons/Icons';
import { StickerPicker, type StickerPick } from './StickerPicker';
import styles from './Stickers.module.css';

const ACTIVITY_EVERY_MS = 2000;

export interface StickerButtonProps {
  /** Picking is refused (no right to send, a send running). */
  disabled: boolean;
  /** Sends the pick; false when the shell refused it. */
  onSend: (pick: StickerPick) => boolean;
  onImport?: (() => void) | undefined;
  /** Told when the picker opens and every two seconds while it stays open. */
  onActivity?: (() => void) | undefined;
  className?: string;
}

export function StickerButton({ disabled, onSend, onImport, onActivity, className }: StickerButtonProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const activity = useRef(onActivity);
  activity.current = onActivity;

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    activity.current?.();
    const timer = setInterval(() => activity.current?.(), ACTIVITY_EVERY_MS);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
      clearInterval(timer);
    };
  }, [open]);

  return (
    <div ref={root} className={styles.anchor}>
      <button type="button" className={className} disabled={disabled} aria-expanded={open} aria-label={t('stickersPicker.open')} title={t('stickersPicker.open')}
        onMouseDown={(e) => e.preventDefault()} onClick={() => setOpen((o) => !o)} data-action="stickers">
        <IconSticker size={20} />
      </button>
      <StickerPicker
        open={open}
        disabled={disabled}
        onPick={(pick) => {
          if (onSend(pick)) setOpen(false);
        }}
        onImport={onImport ? () => {
          setOpen(false);
          onImport();
        } : undefined}
      />
    </div>
  );
}
