import type { CSSProperties, ReactNode } from 'react';
import { BrandMascot } from './BrandMascot';
import { SignalBadge } from './SignalBadge';
import { companionMood, hasSignalRings, signalGlyph, type CompanionSignal } from './companionRules';
import { cx } from './cx';
import styles from './Brand.module.css';

export type { CompanionSignal } from './companionRules';

export interface BrandCompanionProps {
  signal?: CompanionSignal;
  size?: number;
  label?: ReactNode;
  description?: ReactNode;
  compact?: boolean;
  steady?: boolean;
  showSignal?: boolean;
  showTypingBubble?: boolean;
  className?: string;
  decorative?: boolean;
}

export function BrandCompanion({
  signal = 'idle',
  size = 72,
  label,
  description,
  compact = false,
  steady = false,
  showSignal = true,
  showTypingBubble = true,
  className,
  decorative = true,
}: BrandCompanionProps) {
  const announces = Boolean(label) || Boolean(description);
  const style = { '--companion-size': `${size}px` } as CSSProperties;
  return (
    <span
      className={cx(styles.companion, styles[`signal_${signal}`], compact && styles.compact, steady && styles.steady, className)}
      data-signal={signal}
      {...(announces ? { role: 'status', 'aria-live': 'polite' as const } : {})}
    >
      <span className={styles.companionVisual} style={style}>
        <span className={styles.companionAura} />
        {hasSignalRings(signal) && [0, 1, 2].map((i) => <span key={i} className={styles.companionRing} />)}
        {signal === 'uploading' && <span className={styles.companionTrail} />}
        <span className={styles.companionOrbit}>
          <BrandMascot mood={companionMood(signal, steady)} size={Math.round(size * 0.86)} decorative={decorative} />
        </span>
        {signal === 'typing' && showTypingBubble && (
          <span className={styles.typingBubble} aria-hidden="true">
            {[0, 1, 2].map((i) => (
              <span key={i} className={styles.typingDot} />
            ))}
          </span>
        )}
        {showSignal && <SignalBadge glyph={signalGlyph(signal)} />}
      </span>
      {announces && (
        <span className={styles.companionCopy}>
          {label && <strong className={styles.companionLabel}>{label}</strong>}
          {description && <span className={styles.companionDescription}>{description}</span>}
        </span>
      )}
    </span>
  );
}
