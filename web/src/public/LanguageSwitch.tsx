// RU / EN switch of the public pages and the sign-in screens.
import { useTranslation } from 'react-i18next';
import { chooseLanguage, supportedLanguages, type Language } from '../i18n';
import styles from './LanguageSwitch.module.css';

export interface LanguageSwitchProps {
  className?: string;
  size?: 'regular' | 'compact';
}

export function LanguageSwitch({ className = '', size = 'regular' }: LanguageSwitchProps) {
  const { t, i18n } = useTranslation();
  const current: Language = i18n.language?.startsWith('en') ? 'en' : 'ru';
  const classes = ['lang-switch', `lang-switch--${size}`, styles.group, size === 'compact' ? styles.compact : '', className]
    .filter(Boolean)
    .join(' ');
  return (
    <div role="group" aria-label={t('lang.label')} className={classes}>
      {supportedLanguages.map((language) => {
        const active = language === current;
        return (
          <button
            key={language}
            type="button"
            title={t(`lang.${language}`)}
            aria-pressed={active}
            className={[styles.option, active ? `is-active ${styles.active}` : ''].filter(Boolean).join(' ')}
            onClick={() => {
              if (!active) chooseLanguage(language);
            }}
          >
            {language.toUpperCase()}
          </button>
        );
      })}
    </div>
  );
}
