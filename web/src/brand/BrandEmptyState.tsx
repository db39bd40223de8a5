import type { ReactNode } from 'react';
import { BrandMascot, type MascotMood } from './BrandMascot';
import { cx } from './cx';
import styles from './Brand.module.css';

export interface BrandEmptyStateProps {
  mood?: MascotMood;
  title?: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  compact?: boolean;
  className?: string;
}

export function BrandEmptyState({ mood = 'idle', title, description, children, compact = false, className }: BrandEmptyStateProps) {
  return (
    <div className={cx(styles.emptyState, compact && styles.compact, className)}>
      <BrandMascot mood={mood} size={compact ? 72 : 132} />
      {title && <strong className={styles.emptyTitle}>{title}</strong>}
      {description && <p className={styles.emptyDescription}>{description}</p>}
      {children}
    </div>
  );
}
