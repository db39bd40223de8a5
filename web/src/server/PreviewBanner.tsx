// Shown while the member looks at a public server they have not joined: what joining gives, and
// the button that joins.

import { useTranslation } from 'react-i18next';
import styles from './ServerOverlays.module.css';

export interface PreviewBannerProps {
  name: string;
  joining: boolean;
  onJoin: () => void;
}

export function PreviewBanner({ name, joining, onJoin }: PreviewBannerProps) {
  const { t } = useTranslation();
  return (
    <div className={styles.banner} role="region" aria-label={t('appLayout.previewBannerTitle')} data-region="preview-banner">
      <div className={styles.bannerText}>
        <strong>{t('appLayout.previewBannerTitle')}</strong>
        <span>{t('appLayout.previewBannerSub', { name })}</span>
      </div>
      <button type="button" className={styles.primary} disabled={joining} onClick={onJoin} data-action="join-server">
        {joining ? t('appLayout.joining') : t('appLayout.joinServer')}
      </button>
    </div>
  );
}
