// Chats pinned on the phone's home list: row keys kept in local storage, in their pinned order.
// What is stored may be anything (an older build, a hand edit), so only an array of texts counts.

export const PINNED_CHATS_KEY = 'qv.mobilePinnedChats';

/** A row's key: "user-" + the user id for a conversation or friend row. */
export function chatRowKey(userId: string): string {
  return `user-${userId}`;
}

export function parsePinned(raw: string | null): string[] {
  if (raw === null) return [];
  try {
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) && value.every((item) => typeof item === 'string') ? value : [];
  } catch {
    return [];
  }
}

export function readPinned(): string[] {
  try {
    return parsePinned(localStorage.getItem(PINNED_CHATS_KEY));
  } catch {
    return [];
  }
}

/** Removes a present key or puts a new one first; the answer is the stored list. */
export function toggleMobilePin(key: string): string[] {
  const current = readPinned();
  const next = current.includes(key) ? current.filter((k) => k !== key) : [key, ...current];
  try {
    localStorage.setItem(PINNED_CHATS_KEY, JSON.stringify(next));
  } catch {
    // A full or refused storage keeps the old pins; the list still works.
  }
  return next;
}

/** Without search text the pinned rows lead in their pinned order, the rest keep theirs; a search ignores pins. */
export function orderByPins<T>(rows: readonly T[], keyOf: (row: T) => string, pinned: readonly string[], searching: boolean): T[] {
  if (searching || pinned.length === 0) return [...rows];
  const rank = new Map(pinned.map((key, index) => [key, index]));
  const pinnedRows = rows.filter((row) => rank.has(keyOf(row))).sort((a, b) => rank.get(keyOf(a))! - rank.get(keyOf(b))!);
  return [...pinnedRows, ...rows.filter((row) => !rank.has(keyOf(row)))];
}
