// Asks before the member leaves a server or, as its owner, deletes it. While the request runs
// nothing closes the dialog; a refusal stays in it with the service's words.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import styles from './ServerOverlays.module.css';
import { backdropHandlers } from '../core/dialog/backdropDismiss';

export interface LeaveServerDialogProps {
  name: string;
  kind: 'leave' | 'delete';
  onConfirm: () => Promise<void>;
  onClose: () => void;
}

export function LeaveServerDialog({ name, kind, onConfirm, onClose }: LeaveServerDialogProps) {
  const { t } = useTranslation();
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const cancel = useRef<HTMLButtonElement | null>(null);
  useEffect(() => cancel.current?.focus(), []);
  const close = () => {
    if (!running) onClose();
  };
  const confirm = async () => {
    setRunning(true);
    setError('');
    try {
      await onConfirm();
      onClose();
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : t('serverSidebar.leaveFail'));
      setRunning(false);
    }
  };
  const title = t(kind === 'delete' ? 'serverSidebar.deleteServerQ' : 'serverSidebar.leaveServerQ');
  return (
    <div className={styles.backdrop} {...backdropHandlers(close)} onKeyDown={(e) => e.key === 'Escape' && close()} data-region="leave-server">
      <div className={styles.dialog} role="dialog" aria-modal="true" aria-label={title}>
        <h2>{title}</h2>
        <p>{t(kind === 'delete' ? 'serverSidebar.deleteDesc' : 'serverSidebar.leaveDesc', { name })}</p>
        {error ? <p className={styles.error} role="alert">{error}</p> : null}
        <div className={styles.actions}>
          <button ref={cancel} type="button" onClick={close} disabled={running}>{t('common.cancel')}</button>
          <button type="button" className={styles.danger} onClick={() => void confirm()} disabled={running} data-action={kind === 'delete' ? 'confirm-delete-server' : 'confirm-leave-server'}>
            {running ? t('settings.saving') : t(kind === 'delete' ? 'common.delete' : 'serverSidebar.leaveShort')}
          </button>
        </div>
      </div>
    </div>
  );
}
