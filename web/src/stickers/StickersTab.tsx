// The stickers part of the member's settings: the library with its packs, and the import from
// Telegram through a session the server holds. The phone number, the login code and the two-step
// password live only in their fields until their step is sent: each field is emptied after its step
// and everything goes when the tab closes; none of them is logged, kept or shown again.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { IconTrash } from '../brand/icons/Icons';
import { importStickerPacks, stickerLibrary, stickerLibraryChanged, type ImportablePack, type ImportSession, type StickerLibrary, type StickerPack } from './library';
import { normalisePhone, progressPercent, telegramLoginLink } from './importRules';
import { cellPicture } from './pickerRules';
import { stickerImageUrl } from './StickerPicker';
import styles from './StickersTab.module.css';

type Action = 'start' | 'phone' | 'code' | 'password' | 'packs' | 'import' | 'close';
type Note = { text: string; ok: boolean } | null;

const failureText = (failure: unknown, fallback: string) => (failure instanceof Error && failure.message ? failure.message : fallback);
const PHONE_STATES = new Set(['pending', 'phone', 'qr']);

export function StickersTab({ library = stickerLibrary }: { library?: StickerLibrary }) {
  const { t } = useTranslation();
  const [packs, setPacks] = useState<StickerPack[]>([]);
  const [session, setSession] = useState<ImportSession | null>(null);
  const [importable, setImportable] = useState<ImportablePack[]>([]);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [phone, setPhone] = useState('');
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [action, setAction] = useState<Action | null>(null);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [note, setNote] = useState<Note>(null);
  const live = useRef(true);
  const sessionRef = useRef<ImportSession | null>(null);
  sessionRef.current = session;

  useEffect(() => {
    live.current = true;
    const abort = new AbortController();
    const timer = setTimeout(() => {
      library.list(abort.signal).then(
        (list) => live.current && setPacks(list),
        (failure: unknown) => live.current && !abort.signal.aborted && setNote({ text: failureText(failure, t('apiErr.network')), ok: false }),
      );
    }, 0);
    return () => {
      live.current = false;
      clearTimeout(timer);
      abort.abort();
    };
  }, [library, t]);

  const run = async (kind: Action, work: () => Promise<void>) => {
    setAction(kind);
    try {
      await work();
    } catch (failure) {
      if (live.current) setNote({ text: failureText(failure, t('apiErr.network')), ok: false });
    } finally {
      if (live.current) setAction(null);
    }
  };

  const loadImportable = async (id: string) => {
    const list = await library.importablePacks(id);
    if (!live.current) return;
    setImportable(list);
    setSelected(new Set(list.map((p) => p.sourcePackId)));
    setNote({ text: t('settings.stickersPacksLoaded', { count: list.length }), ok: true });
  };

  const forgetSession = () => {
    setSession(null);
    setImportable([]);
    setSelected(new Set());
    setPhone('');
    setCode('');
    setPassword('');
  };

  const start = () => run('start', async () => {
    const old = sessionRef.current;
    if (old) await library.endImport(old.id).catch(() => undefined);
    const fresh = await library.startImport();
    if (!live.current) return;
    forgetSession();
    setSession(fresh);
    setNote({ text: t('settings.stickersSessionStarted'), ok: true });
    if (fresh.state === 'ready') await loadImportable(fresh.id);
  });

  const closeSession = () => run('close', async () => {
    const old = sessionRef.current;
    if (old) await library.endImport(old.id).catch(() => undefined);
    if (live.current) forgetSession();
  });

  const step = (kind: 'phone' | 'code' | 'password') => {
    const current = sessionRef.current;
    if (!current) return;
    let value = '';
    if (kind === 'phone') {
      value = normalisePhone(phone);
      if (value && value !== phone) setPhone(value);
    } else if (kind === 'code') {
      value = code.trim();
    } else {
      value = password;
    }
    if (!value) return;
    // The typed secret is let go of before the answer comes, whatever it is.
    if (kind === 'password') setPassword('');
    if (kind === 'code') setCode('');
    void run(kind, async () => {
      const send = kind === 'phone' ? library.sendPhone : kind === 'code' ? library.sendCode : library.sendPassword;
      const next = await send(current.id, value);
      value = '';
      if (!live.current) return;
      if (kind === 'phone') setPhone('');
      setSession(next);
      setNote({ text: t('settings.stickersSessionUpdated'), ok: true });
      if (next.state === 'ready') await loadImportable(next.id);
    });
  };

  const chosen = importable.filter((p) => selected.has(p.sourcePackId));
  const chosenStickers = chosen.reduce((sum, p) => sum + p.stickers.length, 0);
  const importSelected = () => {
    const current = sessionRef.current;
    if (!current || chosen.length === 0) return;
    void run('import', async () => {
      setProgress({ done: 0, total: chosenStickers });
      const imported = await importStickerPacks(library, current.id, chosen, (p) => {
        if (!live.current) return;
        setPacks((old) => mergePacks(old, p.packs));
        setProgress({ done: p.done, total: p.total });
        setNote({ text: t('settings.stickersImportingProgress', { done: Math.min(p.packIndex, chosen.length), total: chosen.length, stickerDone: p.done, stickerTotal: p.total }), ok: true });
      });
      stickerLibraryChanged();
      if (!live.current) return;
      setPacks((old) => mergePacks(old, imported));
      setNote({ text: t('settings.stickersImported', { count: imported.length }), ok: true });
      await library.endImport(current.id).catch(() => undefined);
      if (!live.current) return;
      forgetSession();
      setProgress(null);
    });
  };

  const remove = async (pack: StickerPack) => {
    if (deleting) return;
    if (!window.confirm(t('settings.stickersDeleteConfirm'))) return;
    setDeleting(pack.id);
    try {
      await library.remove(pack.id);
      stickerLibraryChanged();
      if (!live.current) return;
      setPacks((old) => old.filter((p) => p.id !== pack.id));
      setNote({ text: t('settings.stickersDeleted'), ok: true });
    } catch (failure) {
      if (live.current) setNote({ text: failureText(failure, t('apiErr.network')), ok: false });
    } finally {
      if (live.current) setDeleting(null);
    }
  };

  const busy = action !== null;
  const state = session?.state ?? '';
  const loginLink = telegramLoginLink(session?.qrUrl);
  const itemCount = packs.reduce((sum, p) => sum + (p.stickers ? p.stickers.length : p.items.length), 0);
  const allSelected = importable.length > 0 && selected.size === importable.length;

  return (
    <div className={styles.tab} data-region="stickers-tab">
      <div className={styles.figures}>
        <span><strong data-figure="packs">{packs.length}</strong> {t('settings.stickersLocalPacks')}</span>
        <span><strong data-figure="items">{itemCount}</strong> {t('settings.stickersLocalItems')}</span>
      </div>
      <div className={styles.actions}>
        <button type="button" className={styles.primary} onClick={() => void start()} disabled={busy} data-action="sticker-import-start">
          {action === 'start' ? t('settings.saving') : session ? t('settings.stickersRestart') : t('settings.stickersStart')}
        </button>
        {session ? <button type="button" className={styles.button} onClick={() => void closeSession()} disabled={busy} data-action="sticker-import-close">{t('settings.stickersCloseSession')}</button> : null}
      </div>
      <p className={styles.hint}>{t('settings.stickersPrivacy')}</p>
      {note ? <p className={styles.note} data-ok={note.ok} role={note.ok ? 'status' : 'alert'} data-region="stickers-message">{note.text}</p> : null}

      {session ? (
        <section className={styles.panel} data-region="sticker-import-session" data-state={state}>
          <header className={styles.panelHead}>
            <strong>{t('settings.stickersTelegramLogin')}</strong>
            {state ? <span className={styles.chip}>{state}</span> : null}
          </header>
          <p className={styles.hint}>{t('settings.stickersFlowIntro')}</p>
          {loginLink ? <a className={styles.link} href={loginLink} target="_blank" rel="noopener noreferrer" data-action="sticker-import-qr">{t('settings.stickersOpenTelegramQr')}</a> : null}
          {PHONE_STATES.has(state) ? (
            <form className={styles.step} onSubmit={(e) => { e.preventDefault(); step('phone'); }}>
              <input className={styles.input} type="tel" inputMode="tel" autoComplete="off" placeholder="+79990000000" value={phone} onChange={(e) => setPhone(e.target.value)} aria-label={t('settings.stickersPhoneHint')} data-field="phone" />
              <button type="submit" className={styles.button} disabled={action === 'phone' || !phone.trim()}>{t('settings.stickersSendCode')}</button>
              <span className={styles.hint}>{t('settings.stickersPhoneHint')}</span>
            </form>
          ) : null}
          {state === 'code' ? (
            <form className={styles.step} onSubmit={(e) => { e.preventDefault(); step('code'); }}>
              <input className={styles.input} inputMode="numeric" autoComplete="one-time-code" placeholder={t('settings.stickersCodePlaceholder')} value={code} onChange={(e) => setCode(e.target.value)} aria-label={t('settings.stickersCodePlaceholder')} data-field="code" />
              <button type="submit" className={styles.button} disabled={action === 'code' || !code.trim()}>{t('settings.stickersConfirmCode')}</button>
              <span className={styles.hint}>{t('settings.stickersCodeHint')}</span>
            </form>
          ) : null}
          {state === 'password' ? (
            <form className={styles.step} onSubmit={(e) => { e.preventDefault(); step('password'); }}>
              {/* Telegram's password, not this site's: the browser is asked not to offer saving it. */}
              <input className={styles.input} type="password" autoComplete="off" spellCheck={false} placeholder={t('settings.stickersPasswordPlaceholder')} value={password} onChange={(e) => setPassword(e.target.value)} aria-label={t('settings.stickersPasswordPlaceholder')} data-field="password" />
              <button type="submit" className={styles.button} disabled={action === 'password' || !password}>{t('settings.stickersConfirmPassword')}</button>
              <span className={styles.hint}>{t('settings.stickersPasswordHint')}</span>
            </form>
          ) : null}
          {state === 'ready' ? (
            <button type="button" className={styles.button} onClick={() => void run('packs', () => loadImportable(session.id))} disabled={busy} data-action="sticker-import-packs">{t('settings.stickersLoadPacks')}</button>
          ) : null}
        </section>
      ) : null}

      {importable.length > 0 ? (
        <section className={styles.panel} data-region="sticker-importable">
          <header className={styles.panelHead}>
            <span>{t('settings.stickersFoundPacks', { count: importable.length })} · {t('settings.stickersFoundItems', { count: importable.reduce((s, p) => s + p.stickers.length, 0) })}</span>
            <button type="button" className={styles.button} onClick={() => setSelected(allSelected ? new Set() : new Set(importable.map((p) => p.sourcePackId)))}>
              {allSelected ? t('settings.stickersSelectNone') : t('settings.stickersSelectAll')}
            </button>
          </header>
          <ul className={styles.list}>
            {importable.map((p) => (
              <li key={p.sourcePackId}>
                <label className={styles.check}>
                  <input type="checkbox" checked={selected.has(p.sourcePackId)} onChange={(e) => setSelected((old) => {
                    const next = new Set(old);
                    if (e.target.checked) next.add(p.sourcePackId);
                    else next.delete(p.sourcePackId);
                    return next;
                  })} />
                  <span>{p.title || p.shortName}</span>
                  <span className={styles.hint}>{t('settings.stickersPackMeta', { count: p.stickers.length, type: p.stickerType ?? '' })}</span>
                </label>
              </li>
            ))}
          </ul>
          <button type="button" className={styles.primary} onClick={importSelected} disabled={action === 'import' || chosen.length === 0} data-action="sticker-import-run">
            {t('settings.stickersImportSelected', { packs: chosen.length, count: chosenStickers })}
          </button>
          {progress ? (
            <div className={styles.progress} role="progressbar" aria-label={t('settings.stickersImportProgressLabel')} aria-valuemin={0} aria-valuemax={100} aria-valuenow={progressPercent(progress.done, progress.total)} data-done={progress.done} data-total={progress.total}>
              <span style={{ width: `${progressPercent(progress.done, progress.total)}%` }} />
              <em>{progressPercent(progress.done, progress.total)}%</em>
            </div>
          ) : null}
        </section>
      ) : null}

      {packs.length > 0 ? (
        <section className={styles.panel} data-region="sticker-library">
          <header className={styles.panelHead}><strong>{t('settings.stickersImportedHeader')}</strong></header>
          <ul className={styles.list}>
            {packs.map((p) => (
              <li key={p.id} className={styles.packRow} data-pack={p.id}>
                <span className={styles.strip}>
                  {p.items.slice(0, 4).map((item) => {
                    const src = stickerImageUrl(cellPicture(item));
                    return src ? <img key={item.id} src={src} alt="" loading="lazy" decoding="async" /> : <span key={item.id}>{item.emoji || (item.format === 'animated' ? 'TGS' : 'GIF')}</span>;
                  })}
                </span>
                <span className={styles.packName}>
                  <strong>{p.title || p.shortName}</strong>
                  <span className={styles.hint}>{t('settings.stickersPackMeta', { count: p.items.length, type: p.items[0]?.format ?? '' })}</span>
                </span>
                <button type="button" className={styles.icon} onClick={() => void remove(p)} disabled={deleting !== null} aria-label={t('settings.stickersDelete')} title={t('settings.stickersDelete')}><IconTrash /></button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
    </div>
  );
}

function mergePacks(old: readonly StickerPack[], fresh: readonly StickerPack[]): StickerPack[] {
  const byId = new Map(old.map((p) => [p.id, p]));
  for (const p of fresh) byId.set(p.id, p);
  return [...byId.values()];
}
