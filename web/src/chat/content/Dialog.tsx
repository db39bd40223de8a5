import type { ReactNode } from 'react';
import styles from './Content.module.css';

/** A full-window backdrop; pressing the backdrop itself (not the panel) closes the dialog. */
export function ComposerDialog({ title, subtitle, onClose, children }: { title: string; subtitle: string; onClose: () => void; children: ReactNode }) {
  return (
    <div className={styles.backdrop} onMouseDown={(event) => event.target === event.currentTarget && onClose()} data-testid="composer-backdrop">
      <div className={styles.dialog} role="dialog" aria-modal="true" aria-label={title}>
        <h2 className={styles.dialogTitle}>{title}</h2>
        <p className={styles.dialogSubtitle}>{subtitle}</p>
        {children}
      </div>
    </div>
  );
}
