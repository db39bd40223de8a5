import type { ReactNode } from 'react';
import { useBackdropDismiss } from '../../core/dialog/backdropDismiss';
import styles from './Content.module.css';

/** A full-window backdrop; a press and release both on the backdrop itself (not the panel) close the dialog. */
export function ComposerDialog({ title, subtitle, onClose, children }: { title: string; subtitle: string; onClose: () => void; children: ReactNode }) {
  const backdrop = useBackdropDismiss(onClose);
  return (
    <div className={styles.backdrop} {...backdrop} data-testid="composer-backdrop">
      <div className={styles.dialog} role="dialog" aria-modal="true" aria-label={title}>
        <h2 className={styles.dialogTitle}>{title}</h2>
        <p className={styles.dialogSubtitle}>{subtitle}</p>
        {children}
      </div>
    </div>
  );
}
