// A server's call recordings: listed, renamed by whoever started them, played inline, downloaded
// and deleted by managers. One action at a time; the list refreshes itself every 10 s.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ERROR_TEXT, RecordingsError, downloadInPage, durationText, listedRecordings, recordingDate, recordingsApi, rowActions, savableTitle, serviceMediaUrl, sizeMb, TITLE_MAX, type Recording } from './recordings';
import { useDialogFocus } from './useDialogFocus';
import styles from './CallUi.module.css';
import { backdropHandlers } from '../../core/dialog/backdropDismiss';

export interface RecordingsLibraryProps {
  serverId: string;
  currentUserId: string;
  mayManage: boolean;
  onClose: () => void;
  /** Injected in tests; the page's own confirm otherwise. */
  confirm?: (text: string) => boolean;
}

const REFRESH_MS = 10_000;

function errorKey(failure: unknown, fallback: string): string {
  return failure instanceof RecordingsError ? ERROR_TEXT[failure.message] ?? fallback : fallback;
}

export function RecordingsLibrary({ serverId, currentUserId, mayManage, onClose, confirm = (text) => window.confirm(text) }: RecordingsLibraryProps) {
  const { t, i18n } = useTranslation();
  const [rows, setRows] = useState<Recording[] | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [renaming, setRenaming] = useState<{ id: string; text: string } | null>(null);
  const [playing, setPlaying] = useState<{ id: string; url: string } | null>(null);
  const busyRef = useRef(false);
  const generation = useRef(0);
  const renamingRef = useRef(renaming);
  renamingRef.current = renaming;

  const load = useCallback(async () => {
    if (busyRef.current) return;
    const mine = ++generation.current;
    try {
      const list = await recordingsApi.list(serverId);
      if (mine !== generation.current) return;
      setRows(listedRecordings(list));
      setLoadFailed(false);
    } catch {
      if (mine !== generation.current) return;
      setLoadFailed(true);
    }
  }, [serverId]);

  useEffect(() => {
    void load();
    const timer = window.setInterval(() => void load(), REFRESH_MS);
    return () => {
      window.clearInterval(timer);
      generation.current++;
    };
  }, [load]);

  const ref = useDialogFocus<HTMLDivElement>(() => {
    if (renamingRef.current) setRenaming(null);
    else onClose();
  });

  const run = async (action: () => Promise<void>, fallback: string) => {
    if (busyRef.current) return;
    busyRef.current = true;
    // An answer to a list read started before this action is out of date once the action lands.
    generation.current++;
    setBusy(true);
    setError('');
    try {
      await action();
    } catch (failure) {
      setError(t(errorKey(failure, fallback)));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const saveTitle = (row: Recording) => {
    const title = renaming ? savableTitle(renaming.text) : null;
    if (!title) return;
    void run(async () => {
      const updated = await recordingsApi.rename(row.id, title);
      setRows((list) => list?.map((r) => (r.id === row.id ? updated ?? { ...r, title } : r)) ?? list);
      setRenaming(null);
    }, 'voiceRecording.renameFailed');
  };

  const play = (row: Recording) => void run(async () => {
    const url = serviceMediaUrl(await recordingsApi.playbackUrl(row.id));
    if (!url) throw new RecordingsError('recording_not_ready');
    setPlaying({ id: row.id, url });
  }, 'voiceRecording.notReady');

  const download = (row: Recording) => void run(async () => {
    const url = serviceMediaUrl(await recordingsApi.downloadUrl(row.id));
    if (!url) throw new RecordingsError('recording_not_ready');
    downloadInPage(url);
  }, 'voiceRecording.notReady');

  const remove = (row: Recording) => {
    if (!confirm(t('voiceRecording.deleteConfirm'))) return;
    void run(async () => {
      await recordingsApi.remove(row.id);
      setRows((list) => list?.filter((r) => r.id !== row.id) ?? list);
      if (playing?.id === row.id) setPlaying(null);
    }, 'voiceRecording.deleteFailed');
  };

  let body: React.ReactNode;
  if (rows === null && loadFailed) body = <p className={styles.error} role="alert">{t('voiceRecording.libraryLoadFailed')}</p>;
  else if (rows === null) body = <p className={styles.hint}>{t('common.loading')}</p>;
  else if (rows.length === 0) body = <p className={styles.hint}>{t('voiceRecording.libraryEmpty')}</p>;
  else {
    body = (
      <ul className={styles.list}>
        {rows.map((row) => {
          const can = rowActions(row, currentUserId, mayManage);
          const size = sizeMb(row.size);
          const editing = renaming?.id === row.id;
          return (
            <li key={row.id} className={styles.row} data-recording={row.id} data-status={row.status}>
              <div>
                {editing ? (
                  <form onSubmit={(e) => { e.preventDefault(); saveTitle(row); }} className={styles.popRow}>
                    <label className={styles.field} style={{ flex: 1 }}>
                      <span>{t('voiceRecording.title')}</span>
                      <input type="text" autoFocus maxLength={TITLE_MAX} value={renaming.text} onChange={(e) => setRenaming({ id: row.id, text: e.target.value })} disabled={busy} />
                    </label>
                    <button type="submit" className={styles.small} disabled={busy || savableTitle(renaming.text) === null}>{t('voiceRecording.rename')}</button>
                  </form>
                ) : (
                  <div className={styles.rowTitle}>{row.title || t('voiceRecording.untitled')}</div>
                )}
                <div className={styles.rowMeta}>
                  <span>{recordingDate(row, i18n.language)}</span>
                  <span data-field="status">{t(`voiceRecording.status_${row.status}`)}</span>
                  <span data-field="duration">{durationText(row.durationMs)}</span>
                  {size ? <span data-field="size">{t('voiceRecording.fileSize', { size })}</span> : null}
                </div>
              </div>
              <div className={styles.rowActions}>
                {can.rename && !editing ? <button type="button" className={styles.small} disabled={busy} onClick={() => setRenaming({ id: row.id, text: row.title })}>{t('voiceRecording.rename')}</button> : null}
                {can.play ? <button type="button" className={styles.small} disabled={busy} onClick={() => play(row)}>{t('voiceRecording.play')}</button> : null}
                {can.download ? <button type="button" className={styles.small} disabled={busy} onClick={() => download(row)} data-action="download">{t('voiceRecording.download')}</button> : null}
                {can.remove ? <button type="button" className={styles.small} disabled={busy} onClick={() => remove(row)} data-action="delete">{t('common.delete')}</button> : null}
              </div>
              {playing?.id === row.id ? (
                <video className={styles.player} src={playing.url} controls autoPlay playsInline onError={() => setError(t('voiceRecording.playbackFailed'))} />
              ) : null}
            </li>
          );
        })}
      </ul>
    );
  }

  return (
    <div className={styles.backdrop} data-region="recordings" {...backdropHandlers(onClose)}>
      <div ref={ref} className={styles.wide} role="dialog" aria-modal="true" aria-labelledby="recordings-title" tabIndex={-1}>
        <div className={styles.popRow} style={{ justifyContent: 'space-between' }}>
          <h2 id="recordings-title" className={styles.dialogTitle}>{t('voiceRecording.library')}</h2>
          <button type="button" className={styles.round} aria-label={t('common.close')} title={t('common.close')} onClick={onClose}>✕</button>
        </div>
        {error ? <p className={styles.error} role="alert">{error}</p> : null}
        {rows !== null && loadFailed ? <p className={styles.error} role="alert">{t('voiceRecording.libraryLoadFailed')}</p> : null}
        {body}
      </div>
    </div>
  );
}
