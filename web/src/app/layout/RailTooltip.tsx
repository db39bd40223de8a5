// The rail's floating tooltip: the entry's title and sub-line, 12 px to the right of the entry
// and centred on it, shown while the entry is hovered or focused.

import { useCallback, useState, type FocusEvent, type MouseEvent } from 'react';
import { createPortal } from 'react-dom';
import styles from './RailTooltip.module.css';

export interface RailTip {
  title: string;
  sub?: string;
  left: number;
  top: number;
}

const GAP = 12;

/** Where the tooltip of an entry stands: its left edge 12 px right of the entry, its middle on the entry's. */
export function railTipPosition(entry: { right: number; top: number; height: number }): { left: number; top: number } {
  return { left: entry.right + GAP, top: entry.top + entry.height / 2 };
}

export function useRailTooltip() {
  const [tip, setTip] = useState<RailTip | null>(null);
  const show = useCallback((title: string, sub?: string) => (event: MouseEvent<HTMLElement> | FocusEvent<HTMLElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    setTip({ title, ...(sub ? { sub } : {}), ...railTipPosition(box) });
  }, []);
  const hide = useCallback(() => setTip(null), []);
  /** The handlers an entry spreads onto itself. */
  const bind = useCallback((title: string, sub?: string) => {
    const open = show(title, sub);
    return { onMouseEnter: open, onFocus: open, onMouseLeave: hide, onBlur: hide };
  }, [show, hide]);
  return { tip, bind };
}

export function RailTooltip({ tip }: { tip: RailTip | null }) {
  if (!tip) return null;
  return createPortal(
    <div className={styles.tip} role="tooltip" data-region="rail-tooltip" style={{ left: tip.left, top: tip.top }}>
      <strong className={styles.title}>{tip.title}</strong>
      {tip.sub ? <span className={styles.sub}>{tip.sub}</span> : null}
    </div>,
    document.body,
  );
}
