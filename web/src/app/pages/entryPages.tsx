// The pages that ship in the entry chunk: stand-ins for the landing, legal page, install prompt
// and diagnostic panels until their features land.
import { useTranslation } from 'react-i18next';
import { LanguageSwitch } from '../../public/LanguageSwitch';
import { Placeholder } from './Placeholder';
import styles from './entryPages.module.css';
import type { InstallPromptProps, LandingPageProps, LegalPageProps } from './types';

function Landing({ page, onGetStarted, onLogin, size }: LandingPageProps & { page: string; size: 'regular' | 'compact' }) {
  const { t } = useTranslation();
  return (
    <Placeholder page={page}>
      <div className={styles.landing}>
        <LanguageSwitch size={size} className={styles.switch} />
        <h1 className={styles.title}>
          {t('landing.heroTitle1')} {t('landing.heroTitle2')}
        </h1>
        <div className={styles.actions}>
          <button type="button" className={styles.primary} onClick={onGetStarted}>
            {t('landing.loginInBrowser')}
          </button>
          <button type="button" className={styles.secondary} onClick={onLogin}>
            {t('common.login')}
          </button>
        </div>
      </div>
    </Placeholder>
  );
}

export function LandingPage(props: LandingPageProps) {
  return <Landing page="LandingPage" size="regular" {...props} />;
}

export function AlternativeLanding(props: LandingPageProps) {
  return <Landing page="AlternativeLanding" size="compact" {...props} />;
}

export function LegalPage({ path }: LegalPageProps) {
  return <Placeholder page="LegalPage" values={{ path }} />;
}

export function InstallPrompt(_props: InstallPromptProps) {
  return <Placeholder page="InstallPrompt" />;
}

export function DiagnosticPanels() {
  return null;
}
