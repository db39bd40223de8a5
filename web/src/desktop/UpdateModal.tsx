// The update dialog of the desktop application: offers a newer release, and downloads, installs
// and restarts into it on request. It renders nothing until a release is offered.

import { useEffect, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandMascot, BrandProgress, type MascotMood } from '../brand';
import { UpdateFlow, type UpdatePhase, type UpdaterPort } from './updateFlow';
import { progressMeta } from './updateProgress';
import styles from './UpdateModal.module.css';

const PRODUCT_NAME = 'Quorvale';

const MOODS: Record<UpdatePhase, MascotMood> = {
  hidden: 'idle',
  available: 'hello',
  downloading: 'idle',
  installing: 'party',
  error: 'idle',
};

export interface UpdateModalProps {
  /** The shell's updater; the tests give their own. */
  loadUpdater?: () => Promise<UpdaterPort>;
}

export function UpdateModal({ loadUpdater }: UpdateModalProps) {
  const { t } = useTranslation();
  const [flow] = useState(() => new UpdateFlow(loadUpdater));
  const view = useSyncExternalStore(flow.subscribe, flow.snapshot);

  useEffect(() => {
    const stop = flow.start();
    return () => {
      stop();
      flow.dispose();
    };
  }, [flow]);

  const { phase, update } = view;
  if (phase === 'hidden' || !update) return null;

  const busy = phase === 'downloading' || phase === 'installing';
  const meta = progressMeta(view, phase === 'downloading');
  const titleId = 'quorvale-update-title';

  return (
    <div className={styles.overlay} data-update-phase={phase}>
      <div className={styles.card} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <BrandMascot mood={MOODS[phase]} size={96} />
        {phase === 'available' && (
          <>
            <h2 id={titleId} className={styles.title}>
              {t('update.available')}
            </h2>
            <p className={styles.version}>{`${PRODUCT_NAME} ${update.version}`}</p>
            {update.body ? <div className={styles.notes}>{update.body}</div> : null}
            <div className={styles.actions}>
              <button type="button" className={styles.secondary} data-update-action="decline" onClick={() => flow.decline()}>
                {t('update.later')}
              </button>
              <button type="button" className={styles.primary} data-update-action="accept" onClick={() => void flow.accept()}>
                {t('update.downloadInstall')}
              </button>
            </div>
          </>
        )}
        {busy && (
          <>
            <h2 id={titleId} className={styles.title}>
              {t(phase === 'installing' ? 'update.installing' : 'update.downloading')}
            </h2>
            <BrandProgress
              className={styles.progress}
              value={view.percent}
              installing={phase === 'installing'}
              meta={
                <>
                  <span data-update-percent>{meta.percent}</span>
                  {meta.sizes !== null ? <span data-update-sizes>{` · ${meta.sizes}`}</span> : null}
                </>
              }
            />
            <p className={styles.hint}>{t(phase === 'installing' ? 'update.installingHint' : 'update.downloadingHint')}</p>
          </>
        )}
        {phase === 'error' && (
          <>
            <h2 id={titleId} className={styles.title}>
              {t('update.failed')}
            </h2>
            <p className={styles.error}>{view.error ?? t('update.installFail')}</p>
            <div className={styles.actions}>
              <button type="button" className={styles.secondary} data-update-action="decline" onClick={() => flow.decline()}>
                {t('common.close')}
              </button>
              <button type="button" className={styles.primary} data-update-action="accept" onClick={() => void flow.accept()}>
                {t('common.retry')}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
