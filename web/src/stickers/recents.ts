// The "recent" tab: the last 24 stickers picked on this device, newest first, kept in local storage.
// Storage that cannot be read gives an empty list; one that cannot be written is left as it is.

import type { StickerItem, StickerPack } from './library';

export const RECENT_STICKERS_KEY = 'quorvale:recent-stickers';
export const RECENT_LIMIT = 24;

export interface RecentSticker {
  pack: Omit<StickerPack, 'items'>;
  item: StickerItem;
}

function valid(entry: unknown): entry is RecentSticker {
  if (!entry || typeof entry !== 'object') return false;
  const { pack, item } = entry as { pack?: { id?: unknown }; item?: { id?: unknown; fileUrl?: unknown } };
  return !!pack && typeof pack.id === 'string' && !!item && typeof item.id === 'string' && typeof item.fileUrl === 'string';
}

export function readRecentStickers(storage: Pick<Storage, 'getItem'> | null = safeStorage()): RecentSticker[] {
  try {
    const raw = storage?.getItem(RECENT_STICKERS_KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : [];
    return Array.isArray(parsed) ? parsed.filter(valid).slice(0, RECENT_LIMIT) : [];
  } catch {
    return [];
  }
}

/** The list with the picked sticker in front, an older entry of the same sticker dropped. */
export function withRecent(list: readonly RecentSticker[], pack: StickerPack | RecentSticker['pack'], item: StickerItem): RecentSticker[] {
  const { items: _items, ...bare } = pack as StickerPack;
  void _items;
  return [{ pack: bare, item }, ...list.filter((e) => e.item.id !== item.id)].slice(0, RECENT_LIMIT);
}

/** Moves the sticker to the front, saves and answers the new list. */
export function rememberSticker(pack: StickerPack | RecentSticker['pack'], item: StickerItem, storage: Pick<Storage, 'getItem' | 'setItem'> | null = safeStorage()): RecentSticker[] {
  const next = withRecent(readRecentStickers(storage), pack, item);
  try {
    storage?.setItem(RECENT_STICKERS_KEY, JSON.stringify(next));
  } catch {
    // A full or refused storage only costs the recent tab.
  }
  return next;
}

function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
