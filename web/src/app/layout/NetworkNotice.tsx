// The notice fixed at the top of the window: the connection coming back, or a call in trouble,
// with the mascot's signal for the severity and a button that starts the connection afresh.

import { useTranslation } from 'react-i18next';
import { BrandCompanion, type CompanionSignal } from '../../brand';
import type { NoticeContent } from '../shell/notices';
import styles from './NetworkNotice.module.css';

const SIGNAL: Record<NoticeContent['severity'], CompanionSignal> = { error: 'network_bad', warn: 'warning', reconnecting: 'network_reconnecting' };

export function NetworkNotice({ notice, onRefresh }: { notice: NoticeContent; onRefresh: () => void }) {
  const { t } = useTranslation();
  return (
    <div className={styles.notice} role="status" data-region="network-notice" data-severity={notice.severity}>
      <BrandCompanion signal={SIGNAL[notice.severity]} size={44} compact decorative />
      <span className={styles.text}>
        <strong className={styles.title}>{notice.title}</strong>
        <span className={styles.sub}>{notice.text}</span>
      </span>
      <button type="button" className={styles.button} onClick={onRefresh} data-action="refresh-connection">{t('appLayout.refreshConnection')}</button>
    </div>
  );
}
