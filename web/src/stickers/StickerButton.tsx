// The composer's sticker button and its picker. Picking sends the sticker at once (with the reply
// being written) and closes the picker; the picker's import action opens the sticker import.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { IconSticker } from '../brand/icons/Icons';
import { StickerPicker, type StickerPick } from './StickerPicker';
import styles from './Stickers.module.css';

export interface StickerButtonProps {
  /** Picking is refused (no right to send, a send running). */
  disabled: boolean;
  /** Sends the pick; false when the shell refused it. */
  onSend: (pick: StickerPick) => boolean;
  onImport?: (() => void) | undefined;
  /** Told when the picker opens and closes (the view announces the choosing meanwhile). */
  onOpenChange?: ((open: boolean) => void) | undefined;
  className?: string;
}

export function StickerButton({ disabled, onSend, onImport, onOpenChange, className }: StickerButtonProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const told = useRef(onOpenChange);
  told.current = onOpenChange;

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  useEffect(() => {
    told.current?.(open);
  }, [open]);
  // Leaving the composer while the picker is open ends the choosing too.
  useEffect(() => () => told.current?.(false), []);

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
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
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
