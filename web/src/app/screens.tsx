// The root's own screens: the two launch screens, the "unavailable" screen and the "no access" screen.
import { useTranslation } from 'react-i18next';
import { BrandCelebration, BrandEmptyState, BrandLoader } from '../brand';
import styles from './screens.module.css';

export function MobileLaunchScreen() {
  const { t } = useTranslation();
  return (
    <div className={styles.mobileLaunch} role="status" aria-label={t('app.launching')} data-screen="mobile-launch">
      <BrandLoader variant="launch" title="" />
    </div>
  );
}

export function LaunchingScreen() {
  const { t } = useTranslation();
  return (
    <div className={styles.launching} data-screen="launching">
      <BrandCelebration persistent title={t('app.launching')} description={t('app.preparing')} />
    </div>
  );
}

export function UnavailableScreen({ message, onRetry, failure }: { message: string; onRetry: () => void; failure?: 'load' | 'crash' }) {
  const { t } = useTranslation();
  return (
    <div className={styles.unavailable} data-screen="unavailable" data-failure={failure}>
      <BrandEmptyState mood="listen" title={t('app.unavailableTitle')} description={message}>
        <button type="button" className={styles.button} onClick={onRetry}>
          {t('common.retry')}
        </button>
      </BrandEmptyState>
    </div>
  );
}

export function NoAccessScreen({ onHome }: { onHome: () => void }) {
  const { t } = useTranslation();
  return (
    <div className={styles.unavailable} data-screen="no-access">
      <div className={styles.noAccess}>
        <p className={styles.code}>403</p>
        <h1 className={styles.title}>{t('app.noAccess')}</h1>
        <p className={styles.text}>{t('app.ownerOnly')}</p>
        <button type="button" className={styles.button} onClick={onHome}>
          {t('common.home')}
        </button>
      </div>
    </div>
  );
}
