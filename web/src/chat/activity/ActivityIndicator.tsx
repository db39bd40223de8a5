// The line above the composer that says who is typing, recording a voice message, or sending
// something; announced politely to assistive technology.

import { useTranslation } from 'react-i18next';
import { BrandCompanion } from '../../brand';
import { activityText, isSendingKind, type ActivityKind } from './activityLine';
import styles from './Activity.module.css';

const GLYPHS: Partial<Record<ActivityKind, string>> = { photo: '🖼', video: '🎬', document: '📄', sticker: '🙂' };

export function ActivityIndicator({ name, variant = 'typing' }: { name: string; variant?: ActivityKind }) {
  const { t } = useTranslation();
  const signal = variant === 'recording' ? 'recording' : isSendingKind(variant) ? 'uploading' : 'typing';
  const label = t(`chatActivity.${variant}`, { name: name || t('chatActivity.someone') });
  return (
    <div className={styles.indicator} role="status" aria-live="polite" aria-label={label} data-region="typing" data-kind={variant}>
      <BrandCompanion signal={signal} size={28} compact steady showSignal={false} showTypingBubble={false} />
      <span className={styles.glyph} aria-hidden="true">
        {variant === 'recording' ? <span className={styles.bars}>{[0, 1, 2, 3, 4].map((i) => <i key={i} />)}</span>
          : variant === 'typing' ? <span className={styles.dots}>{[0, 1, 2].map((i) => <i key={i} />)}</span>
            : GLYPHS[variant]}
      </span>
      <span className={styles.text} data-testid="activity-text">{activityText(name, variant, t)}</span>
    </div>
  );
}
