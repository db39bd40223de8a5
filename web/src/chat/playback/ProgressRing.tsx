// The ring shown while a file or a recording loads: a bar with its value, or a spinning arc.

import styles from './Players.module.css';

const RADIUS = 15.5;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

export function ProgressRing({ value, label }: { value?: number | undefined; label: string }) {
  const known = typeof value === 'number' && Number.isFinite(value);
  const share = known ? Math.min(100, Math.max(0, value)) / 100 : 0.28;
  return (
    <svg
      className={known ? styles.ring : `${styles.ring} ${styles.spinning}`}
      viewBox="0 0 36 36"
      role="progressbar"
      aria-label={label}
      {...(known ? { 'aria-valuenow': Math.round(share * 100), 'aria-valuemin': 0, 'aria-valuemax': 100 } : {})}
    >
      <circle cx="18" cy="18" r={RADIUS} fill="none" stroke="currentColor" strokeOpacity="0.2" strokeWidth="3" />
      <circle cx="18" cy="18" r={RADIUS} fill="none" stroke="currentColor" strokeWidth="3" strokeLinecap="round"
        strokeDasharray={`${share * CIRCUMFERENCE} ${CIRCUMFERENCE}`} transform="rotate(-90 18 18)" />
    </svg>
  );
}
