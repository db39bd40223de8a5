import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from 'react';
import { BrandMascot } from './BrandMascot';
import { cx } from './cx';
import styles from './Brand.module.css';

export interface BrandCelebrationProps {
  title?: ReactNode;
  description?: ReactNode;
  onDismiss?: () => void;
  persistent?: boolean;
  closing?: boolean;
}

/** Matches the exit animation, so the caller unmounts the layer only once it has faded out. */
export const CELEBRATION_EXIT_MS = 260;

interface Spark {
  angle: number;
  distance: number;
  size: number;
  delay: number;
  star?: boolean;
  blur?: number;
}

const SPARKS: readonly Spark[] = [
  { angle: -84, distance: 132, size: 7, delay: 0.6, star: true },
  { angle: -38, distance: 158, size: 5, delay: 0.64 },
  { angle: -12, distance: 116, size: 4, delay: 0.7, blur: 0.6 },
  { angle: 16, distance: 150, size: 6, delay: 0.61, star: true },
  { angle: 48, distance: 124, size: 4, delay: 0.73 },
  { angle: 78, distance: 162, size: 6, delay: 0.66, blur: 0.8 },
  { angle: 108, distance: 122, size: 5, delay: 0.76, star: true },
  { angle: 140, distance: 154, size: 4, delay: 0.63 },
  { angle: 168, distance: 130, size: 6, delay: 0.71, blur: 0.6 },
  { angle: -152, distance: 152, size: 5, delay: 0.67, star: true },
  { angle: -120, distance: 118, size: 4, delay: 0.78 },
  { angle: -62, distance: 172, size: 3, delay: 0.81, blur: 1.1 },
  { angle: 128, distance: 176, size: 3, delay: 0.85, blur: 1.1 },
  { angle: 4, distance: 180, size: 3, delay: 0.83, blur: 0.9 },
  { angle: -104, distance: 190, size: 4, delay: 0.88, star: true, blur: 1.4 },
  { angle: 62, distance: 196, size: 3, delay: 0.9, blur: 1.4 },
  { angle: 152, distance: 186, size: 4, delay: 0.86, blur: 1.2 },
  { angle: -22, distance: 200, size: 3, delay: 0.92, blur: 1.6 },
];

const SPARK_COLOURS = [
  'rgba(255, 255, 255, 0.95)',
  'rgba(233, 214, 255, 0.86)',
  'rgba(255, 255, 255, 0.7)',
  'rgba(207, 169, 247, 0.8)',
  'rgba(244, 236, 255, 0.56)',
  'rgba(197, 147, 251, 0.9)',
];

function sparkStyle(spark: Spark, index: number): CSSProperties {
  return {
    '--spark-angle': `${spark.angle}deg`,
    '--spark-distance': `${spark.distance}px`,
    '--spark-size': `${spark.size}px`,
    '--spark-delay': `${spark.delay}s`,
    '--spark-blur': `${spark.blur ?? 0}px`,
    '--spark-colour': SPARK_COLOURS[index % SPARK_COLOURS.length],
  } as CSSProperties;
}

export function BrandCelebration({ title, description, onDismiss, persistent = false, closing = false }: BrandCelebrationProps) {
  const [dismissing, setDismissing] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  const layer = useRef<HTMLDivElement>(null);
  const dismissable = onDismiss !== undefined;

  useEffect(() => () => window.clearTimeout(timer.current), []);
  useEffect(() => {
    // Enter and Escape only reach a layer that has the focus.
    if (dismissable) layer.current?.focus({ preventScroll: true });
  }, [dismissable]);

  const dismiss = () => {
    if (!onDismiss || timer.current !== undefined) return;
    setDismissing(true);
    timer.current = window.setTimeout(onDismiss, CELEBRATION_EXIT_MS);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === 'Escape') {
      event.preventDefault();
      dismiss();
    }
  };

  return (
    <div
      ref={layer}
      role="status"
      className={cx(styles.celebration, persistent && styles.persistent, (closing || dismissing) && styles.closing)}
      data-closing={closing || dismissing ? 'true' : undefined}
      {...(dismissable ? { tabIndex: 0, onClick: dismiss, onKeyDown } : {})}
    >
      <div className={styles.celebrationStage}>
        <span className={styles.celebrationHalo} />
        <span className={styles.celebrationFlash} />
        <span className={styles.celebrationShock} />
        <span className={cx(styles.celebrationRing, styles.ringOne)} />
        <span className={cx(styles.celebrationRing, styles.ringTwo)} />
        {SPARKS.map((spark, i) => (
          <span key={i} className={cx(styles.spark, spark.star && styles.sparkStar)} style={sparkStyle(spark, i)} />
        ))}
        <span className={styles.celebrationMascot}>
          <BrandMascot mood="party" size={154} />
        </span>
        {title && <strong className={styles.celebrationTitle}>{title}</strong>}
        {description && <p className={styles.celebrationSubtitle}>{description}</p>}
      </div>
    </div>
  );
}
