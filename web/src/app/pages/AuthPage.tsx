// Stand-in until the sign-in pages land: the language switch and the way back to the landing page.
import { useTranslation } from 'react-i18next';
import { LanguageSwitch } from '../../public/LanguageSwitch';
import type { AuthPageProps } from './types';
import { Placeholder } from './Placeholder';

export default function AuthPage({ onBackToLanding }: AuthPageProps) {
  const { t } = useTranslation();
  return (
    <Placeholder page="AuthPage">
      <LanguageSwitch />
      <button type="button" onClick={onBackToLanding}>{t('common.back')}</button>
    </Placeholder>
  );
}
