// Where the floating media island sits: a stored distance from the top, kept inside the window
// below the title bar.

export const ISLAND_TOP_KEY = 'quorvale:mediaIslandTop';
/** Movement below this is a click, not a drag. */
export const DRAG_THRESHOLD_PX = 4;

export interface IslandFrame {
  titleBarHeight: number;
  windowHeight: number;
  islandHeight: number;
}

export function defaultIslandTop(frame: Pick<IslandFrame, 'titleBarHeight'> | null): number {
  return frame ? frame.titleBarHeight + 14 : 76;
}

/** Between max(8, title bar + 8) and the window's height less the island's and 12; the upper bound wins when the window is too short. */
export function clampIslandTop(top: number, frame: IslandFrame): number {
  const min = Math.max(8, frame.titleBarHeight + 8);
  const max = frame.windowHeight - frame.islandHeight - 12;
  const value = Number.isFinite(top) ? top : defaultIslandTop(frame);
  return Math.max(min, Math.min(value, Math.max(min, max)));
}

export function readIslandTop(storage: Pick<Storage, 'getItem'> | null): number | null {
  try {
    const raw = storage?.getItem(ISLAND_TOP_KEY);
    if (raw === null || raw === undefined || raw === '') return null;
    const value = Number(raw);
    return Number.isFinite(value) ? value : null;
  } catch {
    return null;
  }
}

export function saveIslandTop(storage: Pick<Storage, 'setItem'> | null, top: number): void {
  try {
    storage?.setItem(ISLAND_TOP_KEY, String(Math.round(top)));
  } catch {
    // A full or refused storage only forgets the place.
  }
}

/** "m:ss"; times that are not positive or exceed a day show "0:00". */
export function clockText(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0 || seconds > 86_400) return '0:00';
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** The notification target that opens the message the item came from, or none. */
export function messageTargetPath(target: { scope: 'channel'; channelId: string; messageId: string } | { scope: 'dm'; peerId: string; messageId: string } | undefined): string | null {
  if (!target || !target.messageId) return null;
  const message = encodeURIComponent(target.messageId);
  if (target.scope === 'dm') return target.peerId ? `/?dm=${encodeURIComponent(target.peerId)}&message=${message}` : null;
  return target.channelId ? `/?channel=${encodeURIComponent(target.channelId)}&message=${message}` : null;
}
