import { ASSET_BASE } from '../core/config';
import styles from './Auth.module.css';

const PRODUCT = 'Quorvale';
const CO_BRAND = 'DRAVN';

/** A file of the client's public folder, wherever the build serves them from. */
export function assetPath(name: string): string {
  return `${ASSET_BASE.endsWith('/') ? ASSET_BASE : `${ASSET_BASE}/`}${name}`;
}

/** The product's logo and name. */
export function ProductMark() {
  return (
    <div className={styles.mark}>
      <img className={styles.markLogo} src={assetPath('quorvale-logo-pro.svg')} alt="" width={32} height={32} />
      <span className={styles.markName}>{PRODUCT}</span>
    </div>
  );
}

/** The heading of the Telegram pages: the co-brand, a cross and the product. */
export function CoBrandHeading({ cross = 'x' }: { cross?: 'x' | '×' }) {
  return (
    <div className={styles.coBrand} role="heading" aria-level={2} aria-label={`${CO_BRAND} x ${PRODUCT}`}>
      <span className={styles.coBrandWord} aria-hidden="true">
        {CO_BRAND}
      </span>
      <span className={styles.coBrandCross} aria-hidden="true">
        {cross}
      </span>
      <span className={styles.markName} aria-hidden="true">
        {PRODUCT}
      </span>
    </div>
  );
}

/** An eye, open or struck through, for the show-password toggle. */
export function EyeIcon({ open }: { open: boolean }) {
  return (
    <svg width="18" height="18" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.5" aria-hidden="true" focusable="false">
      <path d="M1.5 8s2.4-4.5 6.5-4.5S14.5 8 14.5 8 12.1 12.5 8 12.5 1.5 8 1.5 8z" />
      <circle cx="8" cy="8" r="2" />
      {open ? null : <path d="M2.5 13.5l11-11" />}
    </svg>
  );
}
