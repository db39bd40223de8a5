// "See how it works": four steps, the mascot greeting on the first and celebrating on the last,
// the two middle ones playing a demonstration of messages and of spaces.

import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandMascot } from '../../brand';
import { TourDemo } from './TourDemo';
import { MESSAGES_FLOW, SPACES_FLOW, TOUR_STEPS } from './tourScript';
import styles from './Tour.module.css';

export interface OnboardingTourProps {
  onClose: () => void;
}

export function OnboardingTour({ onClose }: OnboardingTourProps) {
  const { t } = useTranslation();
  const [step, setStep] = useState(1);
  const last = step === TOUR_STEPS;
  const title = t(`onboarding.tour${step}Title`);
  return (
    <div className={styles.backdrop} data-region="tour">
      <div className={styles.dialog} role="dialog" aria-modal="true" aria-label={title} data-step={step}>
        <div className={styles.dots} aria-hidden="true">
          {Array.from({ length: TOUR_STEPS }, (_, index) => (
            <span key={index} className={styles.dot} data-dot data-current={index + 1 === step || undefined} />
          ))}
        </div>
        <div className={styles.stage}>
          {step === 1 ? <BrandMascot mood="hello" size={120} /> : null}
          {step === 2 ? <TourDemo key="messages" name="messages" flow={MESSAGES_FLOW} /> : null}
          {step === 3 ? <TourDemo key="spaces" name="spaces" flow={SPACES_FLOW} /> : null}
          {step === 4 ? <BrandMascot mood="party" size={120} /> : null}
        </div>
        <h2 className={styles.title}>{title}</h2>
        <p className={styles.body}>{t(`onboarding.tour${step}Body`)}</p>
        <div className={styles.actions}>
          {step === 1 ? (
            <button type="button" className={styles.quiet} onClick={onClose} data-action="tour-skip">{t('onboarding.skip')}</button>
          ) : (
            <button type="button" className={styles.quiet} onClick={() => setStep(step - 1)} data-action="tour-back">{t('onboarding.back')}</button>
          )}
          <button type="button" className={styles.primary} onClick={() => (last ? onClose() : setStep(step + 1))} data-action="tour-next" autoFocus>
            {last ? t('onboarding.start') : t('onboarding.next')}
          </button>
        </div>
      </div>
    </div>
  );
}
