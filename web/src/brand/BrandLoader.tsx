import { useTranslation } from 'react-i18next';
import { BrandMascot } from './BrandMascot';
import { cx } from './cx';
import styles from './Brand.module.css';

export type LoaderVariant = 'launch' | 'connect' | 'think';

export interface BrandLoaderProps {
  variant?: LoaderVariant;
  /** An empty string hides the title. */
  title?: string;
  description?: string;
  compact?: boolean;
  className?: string;
}

const DEFAULT_TITLE: Record<LoaderVariant, string> = {
  launch: 'brandMotion.loaderLaunch',
  connect: 'brandMotion.loaderConnect',
  think: 'brandMotion.loaderLoad',
};

export function BrandLoader({ variant = 'launch', title, description, compact = false, className }: BrandLoaderProps) {
  const { t } = useTranslation();
  const shownTitle = title ?? t(DEFAULT_TITLE[variant]);
  const hasCopy = shownTitle !== '' || Boolean(description);
  return (
    <div role="status" className={cx(styles.loader, styles[`loader_${variant}`], compact && styles.compact, className)}>
      <div className={styles.loaderVisual}>
        <span className={styles.loaderField} />
        {variant === 'launch' && (
          <svg className={styles.loaderOrbit} viewBox="0 0 100 100" aria-hidden="true" focusable="false">
            <circle cx="50" cy="50" r="46" fill="none" stroke="currentColor" strokeWidth="2.4" strokeLinecap="round" strokeDasharray="52 240" />
          </svg>
        )}
        {variant === 'connect' && [0, 1, 2].map((i) => <span key={i} className={styles.loaderRing} />)}
        <span className={styles.loaderMascot}>
          <BrandMascot mood={variant === 'connect' ? 'listen' : 'idle'} size={compact ? 66 : 112} />
        </span>
        {variant === 'think' && (
          <span className={styles.thinkDots} aria-hidden="true">
            {[0, 1, 2].map((i) => (
              <span key={i} className={styles.thinkDot} />
            ))}
          </span>
        )}
      </div>
      {hasCopy && (
        <div className={styles.loaderCopy}>
          {shownTitle !== '' && <strong className={styles.loaderTitle}>{shownTitle}</strong>}
          {description && <p className={styles.loaderDescription}>{description}</p>}
        </div>
      )}
    </div>
  );
}
