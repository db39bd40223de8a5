// The server's identity (icon, name, public handle, public flag), which only its owner changes,
// and the danger zone: leaving, or deleting for the owner, each asked first.

import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandMascot, BrandProgress } from '../../brand';
import { ServerIcon } from '../../core/media';
import type { Server } from '../../core/records/server';
import { LeaveServerDialog } from '../LeaveServerDialog';
import { errorText } from './settingsCalls';
import { HANDLE_LIMIT, NAME_LIMIT, handleDraftOf, overviewSave, sanitiseHandle, type SettingsRights } from './settingsRules';
import styles from './ServerSettings.module.css';

const ICON_TYPES = 'image/jpeg,image/png,image/gif,image/webp';

interface Draft {
  name: string;
  handle: string;
  isPublic: boolean;
  /** The handle field itself was edited; only then is a handle sent. */
  handleEdited: boolean;
}

const draftOf = (server: Server): Draft => ({ name: server.name, handle: handleDraftOf(server.username), isPublic: server.isPublic, handleEdited: false });

export function OverviewTab({ server, rights, onClose, onUpdateServerSettings, onUploadIcon, onLeaveServer, onDeleteServer }: {
  server: Server;
  rights: SettingsRights;
  onClose: () => void;
  onUpdateServerSettings?: ((changes: { name: string; username?: string; isPublic: boolean }) => Promise<void>) | undefined;
  onUploadIcon?: ((file: File, onProgress: (percent: number) => void) => Promise<unknown>) | undefined;
  onLeaveServer?: ((server: Server) => Promise<void>) | undefined;
  onDeleteServer?: ((server: Server) => Promise<void>) | undefined;
}) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<Draft>(() => draftOf(server));
  // The draft starts again whenever the server's own identity changes.
  const identity = `${server.id}\n${server.name}\n${server.username}\n${server.isPublic}`;
  const [draftFor, setDraftFor] = useState(identity);
  if (draftFor !== identity) {
    setDraftFor(identity);
    setDraft(draftOf(server));
  }
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [upload, setUpload] = useState<number | null>(null);
  const [confirming, setConfirming] = useState<'leave' | 'delete' | null>(null);
  const chooser = useRef<HTMLInputElement | null>(null);
  const editable = rights.owner && onUpdateServerSettings !== undefined;

  const save = async () => {
    if (!editable || saving) return;
    const outcome = overviewSave(draft, draft.handleEdited);
    if (!outcome.ok) {
      setError(t(outcome.error === 'nameRequired' ? 'serverSettings.nameRequired' : 'apiErr.handleFormat'));
      return;
    }
    setSaving(true);
    setError('');
    try {
      await onUpdateServerSettings(outcome.changes);
    } catch (failure) {
      setError(errorText(failure, t('serverSettings.saveFail')));
    } finally {
      setSaving(false);
    }
  };

  const chooseIcon = async (file: File | undefined) => {
    if (chooser.current) chooser.current.value = '';
    if (!file || !onUploadIcon || upload !== null) return;
    setUpload(0);
    setError('');
    try {
      await onUploadIcon(file, (percent) => setUpload(Math.max(0, Math.min(100, Math.round(percent)))));
    } catch (failure) {
      setError(errorText(failure, t('serverSettings.iconFail')));
    } finally {
      setUpload(null);
    }
  };

  const dangerAction = rights.owner ? (onDeleteServer ? 'delete' : null) : (onLeaveServer ? 'leave' : null);
  return (
    <div className={styles.stack} data-region="settings-overview">
      {rights.any ? null : <p className={styles.notice} data-notice="no-manage">{t('serverSettings.noManageAccess')}</p>}
      <section className={styles.card}>
        <div className={styles.cardHead}>
          <h3>{t('serverSettings.identity')}</h3>
        </div>
        <p className={styles.sub}>{t('serverSettings.identitySub')}</p>
        <div className={styles.identity}>
          <span className={styles.bigIcon}><ServerIcon name={server.name} acronym={server.acronym} color={server.color} iconUrl={server.iconUrl} /></span>
          {rights.owner && onUploadIcon ? (
            <div className={styles.iconControls}>
              <input ref={chooser} type="file" accept={ICON_TYPES} className={styles.hidden} onChange={(e) => void chooseIcon(e.target.files?.[0])} data-icon-chooser tabIndex={-1} />
              <button type="button" className={styles.secondary} disabled={upload !== null} onClick={() => chooser.current?.click()} data-action="change-icon">
                {upload !== null ? <BrandMascot size={18} decorative /> : null}
                {t('serverSettings.changeIcon')}
              </button>
              {upload !== null ? <BrandProgress compact value={upload} meta={`${upload}%`} /> : null}
            </div>
          ) : null}
        </div>
        <label className={styles.field}>
          <span>{t('serverSettings.name')}</span>
          <input className={styles.input} value={draft.name} maxLength={NAME_LIMIT} disabled={!editable} onChange={(e) => setDraft({ ...draft, name: e.target.value })} data-field="server-name" />
        </label>
        <label className={styles.field}>
          <span>{t('serverSettings.publicHandle')}</span>
          <span className={styles.handle}>
            <span aria-hidden="true">@</span>
            <input className={styles.input} value={draft.handle} maxLength={HANDLE_LIMIT} spellCheck={false} autoCapitalize="off" autoCorrect="off" disabled={!editable} onChange={(e) => setDraft({ ...draft, handle: sanitiseHandle(e.target.value), handleEdited: true })} data-field="server-handle" />
          </span>
        </label>
        <label className={styles.check}>
          <input type="checkbox" checked={draft.isPublic} disabled={!editable} onChange={(e) => setDraft({ ...draft, isPublic: e.target.checked })} data-field="server-public" />
          <span>
            <strong>{t('serverSettings.publicServer')}</strong>
            <small>{t('serverSettings.publicServerHint')}</small>
          </span>
        </label>
        {rights.owner ? (
          <div className={styles.actions}>
            <button type="button" className={styles.primary} disabled={!editable || saving} onClick={() => void save()} data-action="save-overview">
              {saving ? t('settings.saving') : t('serverSettings.saveOverview')}
            </button>
          </div>
        ) : null}
        {error ? <p className={styles.error} role="alert" data-overview-error>{error}</p> : null}
      </section>
      <section className={`${styles.card} ${styles.danger}`} data-region="danger-zone">
        <div className={styles.cardHead}>
          <h3>{t('serverSettings.danger')}</h3>
        </div>
        <p className={styles.sub}>{t(rights.owner ? 'serverSettings.dangerOwnerSub' : 'serverSettings.dangerMemberSub')}</p>
        <div className={styles.actions}>
          <button type="button" className={styles.dangerButton} disabled={dangerAction === null} onClick={() => setConfirming(dangerAction)} data-action={rights.owner ? 'settings-delete-server' : 'settings-leave-server'}>
            {t(rights.owner ? 'serverSettings.deleteCurrentServer' : 'serverSidebar.leaveCurrentServer')}
          </button>
        </div>
      </section>
      {confirming ? (
        <LeaveServerDialog
          name={server.name}
          kind={confirming}
          onConfirm={async () => {
            if (confirming === 'delete') await onDeleteServer?.(server);
            else await onLeaveServer?.(server);
            onClose();
          }}
          onClose={() => setConfirming(null)}
        />
      ) : null}
    </div>
  );
}
