// What the picker shows of the loaded packs: animated stickers are left out (this client cannot
// draw them), packs left empty are dropped, each tab has a cover, and the selection stays where it is
// while it still exists.

import type { StickerItem, StickerPack } from './library';

export const RECENT_TAB = '__recent__';

export function pickablePacks(packs: readonly StickerPack[]): StickerPack[] {
  return packs
    .map((p) => ({ ...p, items: p.items.filter((i) => i.format !== 'animated') }))
    .filter((p) => p.items.length > 0);
}

/** The selection kept after a load: the recent tab or a loaded pack, else the first pack. */
export function keptSelection(selected: string | null, packs: readonly StickerPack[]): string | null {
  if (selected === RECENT_TAB || (selected && packs.some((p) => p.id === selected))) return selected;
  return packs[0]?.id ?? selected;
}

/** Whether the packs should be asked again: a video sticker still waits for its preview. */
export function previewsPending(packs: readonly StickerPack[]): boolean {
  return packs.some((p) => p.items.some((i) => i.format === 'video' && !i.previewUrl));
}

export function coverOf(pack: StickerPack): StickerItem | undefined {
  return pack.items.find((i) => i.previewUrl) ?? pack.items.find((i) => i.format === 'static') ?? pack.items[0];
}

export function packInitials(pack: Pick<StickerPack, 'title' | 'shortName'>): string {
  return (pack.title || pack.shortName).slice(0, 2).toUpperCase();
}

/** The text a cell shows when it has no picture. */
export function cellText(item: StickerItem, label: string): string {
  if (item.format === 'animated') return 'TGS';
  if (item.format === 'video') return 'GIF';
  return item.emoji || label.slice(0, 2).toUpperCase();
}

/** The picture a cell shows: the preview, or the file itself for a static sticker. */
export function cellPicture(item: StickerItem): string {
  return item.previewUrl || (item.format === 'static' ? item.fileUrl : '');
}

export function tabCount(hasRecent: boolean, packs: readonly StickerPack[]): number {
  return (hasRecent ? 1 : 0) + packs.length;
}
