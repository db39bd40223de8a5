// A bottom panel over a backdrop. The focus moves into it when it opens and back where it was when
// it closes; Tab and Shift+Tab stay inside; Escape and the backdrop close it.

import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import styles from './Mobile.module.css';

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select, textarea, [tabindex]:not([tabindex="-1"])';

export function MobileSheet({ label, onClose, children, region }: { label: string; onClose: () => void; children: ReactNode; region: string }) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    panel.current?.querySelector<HTMLElement>(FOCUSABLE)?.focus();
    return () => before?.focus();
  }, []);
  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
      return;
    }
    if (event.key !== 'Tab' || !panel.current) return;
    const items = Array.from(panel.current.querySelectorAll<HTMLElement>(FOCUSABLE));
    if (items.length === 0) return;
    const first = items[0]!;
    const last = items[items.length - 1]!;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };
  return (
    <div className={styles.sheetLayer} onKeyDown={onKey}>
      <div className={styles.sheetBackdrop} onClick={onClose} aria-hidden="true" data-no-edge-back />
      <div ref={panel} className={styles.sheet} role="dialog" aria-modal="true" aria-label={label} data-region={region}>
        <span className={styles.sheetGrip} aria-hidden="true" />
        {children}
      </div>
    </div>
  );
}
