import { useTranslation } from 'react-i18next';
import { passwordStrength, strengthLook } from './rules';
import styles from './Auth.module.css';

/** Four bars and a word for the password typed so far; nothing while it is empty. */
export function PasswordStrengthMeter({ password }: { password: string }) {
  const { t } = useTranslation();
  if (password === '') return null;
  const score = passwordStrength(password);
  const look = strengthLook(score);
  return (
    <div className={styles.strength} data-score={score}>
      <div className={styles.strengthBars} aria-hidden="true">
        {look.bars.map((color, i) => (
          <span key={i} className={styles.strengthBar} style={{ background: color }} />
        ))}
      </div>
      <span className={styles.strengthLabel} style={look.muted ? undefined : { color: look.color }}>
        {t(look.label)}
      </span>
    </div>
  );
}
