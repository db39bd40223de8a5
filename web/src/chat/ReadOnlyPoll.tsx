// A poll where no votes can be cast (a direct conversation: the service keeps poll votes for
// channels only): its question, kind and options, shown as the card without its controls.

import { useTranslation } from 'react-i18next';
import { POLL_KEYCAPS, type Poll } from './content/poll';
import styles from './content/Content.module.css';

export function ReadOnlyPoll({ poll }: { poll: Poll }) {
  const { t } = useTranslation();
  return (
    <div className={styles.poll} data-testid="poll-card" data-read-only="true">
      <div className={styles.pollHeader}>
        <strong className={styles.pollQuestion}>{poll.question}</strong>
        <span className={styles.meta}>{poll.anonymous ? t('pollMessage.anonymous') : t('pollMessage.open')}</span>
      </div>
      <ul className={styles.pollOptions}>
        {poll.options.map((option, index) => (
          <li key={option.id} className={styles.pollOption}>
            <span className={styles.pollChoice}>
              <span className={styles.keycap} aria-hidden="true">{POLL_KEYCAPS[index]}</span>
              <span className={styles.pollLabel}>{option.label.trim() || t('pollMessage.imageOption')}</span>
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}
