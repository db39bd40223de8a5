// The sticker picker above the composer: the member's packs in tabs, with a "recent" tab kept on
// this device. It stays mounted while closed so that the packs survive reopening.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { IconHistory } from '../brand/icons/Icons';
import { safeUrl, serviceUrl, stickerCdnUrl } from '../core/media';
import type { Attachment } from '../core/records/message';
import { stickerAttachment, type StickerItem, type StickerPack } from './library';
import { cellPicture, cellText, coverOf, keptSelection, packInitials, RECENT_TAB, tabCount } from './pickerRules';
import { readRecentStickers, rememberSticker, type RecentSticker } from './recents';
import { useStickerPacks } from './useStickerPacks';
import styles from './Stickers.module.css';

export interface StickerPick {
  pack: Omit<StickerPack, 'items'>;
  item: StickerItem;
  attachment: Attachment;
}

export interface StickerPickerProps {
  open: boolean;
  disabled: boolean;
  onPick: (pick: StickerPick) => void;
  /** Offered when the member has nothing to pick: closes the picker and opens the import. */
  onImport?: (() => void) | undefined;
}

/** A sticker's picture by the public-image rules: the CDN's copy when there is one, else the service's. */
export function stickerImageUrl(reference: string): string | null {
  return reference ? safeUrl(stickerCdnUrl(reference) || serviceUrl(reference)) : null;
}

function StickerCell({ pack, item, disabled, onPick }: { pack: RecentSticker['pack']; item: StickerItem; disabled: boolean; onPick: () => void }) {
  const { t } = useTranslation();
  const [failed, setFailed] = useState(false);
  const label = item.emoji || pack.title || t('stickersPicker.sticker');
  const src = failed ? null : stickerImageUrl(cellPicture(item));
  return (
    <button type="button" className={styles.cell} title={label} aria-label={label} disabled={disabled}
      onMouseDown={(e) => e.preventDefault()} onClick={onPick} data-sticker={item.id}>
      {src ? <img src={src} alt="" loading="lazy" decoding="async" onError={() => setFailed(true)} /> : <span className={styles.cellText}>{cellText(item, label)}</span>}
    </button>
  );
}

function PackTab({ pack, selected, onSelect }: { pack: StickerPack; selected: boolean; onSelect: () => void }) {
  const cover = coverOf(pack);
  const src = cover ? stickerImageUrl(cellPicture(cover)) : null;
  const [failed, setFailed] = useState(false);
  return (
    <button type="button" role="tab" aria-selected={selected} className={styles.tab} title={pack.title || pack.shortName} onClick={onSelect} data-pack={pack.id}>
      {src && !failed ? <img src={src} alt="" loading="lazy" decoding="async" onError={() => setFailed(true)} /> : <span>{packInitials(pack)}</span>}
    </button>
  );
}

export function StickerPicker({ open, disabled, onPick, onImport }: StickerPickerProps) {
  const { t } = useTranslation();
  const { packs, loaded, loading, error, retry } = useStickerPacks(open);
  const [recent, setRecent] = useState<RecentSticker[]>([]);
  const [selected, setSelected] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    const list = readRecentStickers();
    setRecent(list);
    if (list.length > 0) setSelected((s) => s ?? RECENT_TAB);
  }, [open]);
  useEffect(() => {
    if (loaded) setSelected((s) => keptSelection(s, packs));
  }, [loaded, packs]);

  if (!open) return null;
  const pick = (pack: RecentSticker['pack'], item: StickerItem) => {
    if (disabled) return;
    setRecent(rememberSticker(pack, item));
    const { items: _items, ...bare } = pack as StickerPack;
    void _items;
    onPick({ pack: bare, item, attachment: stickerAttachment(pack, item) });
  };
  const hasRecent = recent.length > 0;
  const showRecent = selected === RECENT_TAB && hasRecent;
  const current = showRecent ? undefined : packs.find((p) => p.id === selected) ?? packs[0];

  let body;
  if (loading && !showRecent) {
    body = <p className={styles.state}>{t('stickersPicker.loading')}</p>;
  } else if (error && !showRecent) {
    body = (
      <div className={styles.state} role="alert">
        <p>{error}</p>
        <button type="button" className={styles.button} onClick={retry}>{t('common.retry')}</button>
      </div>
    );
  } else if (showRecent) {
    body = <div className={styles.grid} data-region="sticker-grid" data-tab={RECENT_TAB}>{recent.map((e) => <StickerCell key={e.item.id} pack={e.pack} item={e.item} disabled={disabled} onPick={() => pick(e.pack, e.item)} />)}</div>;
  } else if (current) {
    body = <div className={styles.grid} data-region="sticker-grid" data-tab={current.id}>{current.items.map((item) => <StickerCell key={item.id} pack={current} item={item} disabled={disabled} onPick={() => pick(current, item)} />)}</div>;
  } else if (loaded) {
    body = (
      <div className={styles.state}>
        <p>{t('stickersPicker.empty')}</p>
        {onImport ? <button type="button" className={styles.button} onClick={onImport} data-action="sticker-import">{t('stickersPicker.import')}</button> : null}
      </div>
    );
  }

  return (
    <div className={styles.picker} data-region="sticker-picker" aria-disabled={disabled || undefined}>
      {tabCount(hasRecent, packs) >= 2 ? (
        <div className={styles.tabs} role="tablist" aria-label={t('stickersPicker.packs')}>
          {hasRecent ? (
            <button type="button" role="tab" aria-selected={showRecent} className={styles.tab} title={t('stickersPicker.recent')} aria-label={t('stickersPicker.recent')} onClick={() => setSelected(RECENT_TAB)} data-pack={RECENT_TAB}>
              <IconHistory size={18} />
            </button>
          ) : null}
          {packs.map((p) => <PackTab key={p.id} pack={p} selected={!showRecent && current?.id === p.id} onSelect={() => setSelected(p.id)} />)}
        </div>
      ) : null}
      <div className={styles.body}>{body}</div>
    </div>
  );
}
