import type { CSSProperties, ReactNode } from 'react';
import { BrandMascot } from './BrandMascot';
import { cx } from './cx';
import styles from './Brand.module.css';

export interface BrandProgressProps {
  value: number;
  label?: ReactNode;
  meta?: ReactNode;
  installing?: boolean;
  compact?: boolean;
  className?: string;
}

/** The share of the rail that is filled; anything that is not a number counts as nothing done. */
export function progressPercent(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

export function BrandProgress({ value, label, meta, installing = false, compact = false, className }: BrandProgressProps) {
  const percent = progressPercent(value);
  const style = { '--progress': `${percent}%` } as CSSProperties;
  return (
    <div className={cx(styles.progress, compact && styles.compact, installing && styles.installing, className)}>
      {label !== undefined && <div className={styles.progressLabel}>{label}</div>}
      <div className={styles.progressRail} style={style} data-progress={percent}>
        <span className={styles.progressFill} />
        <span className={styles.progressRider}>
          <BrandMascot mood={percent >= 100 ? 'hello' : 'idle'} size={compact ? 38 : 58} />
        </span>
      </div>
      {meta !== undefined && <div className={styles.progressMeta}>{meta}</div>}
    </div>
  );
}
