// The stack of transient cards: short toasts and in-app notification banners, newest first.

export type ToastType = 'error' | 'success' | 'info';

export interface ToastCard {
  id: number;
  kind: 'toast' | 'notification';
  type: ToastType;
  message: string;
  title?: string;
  body?: string;
  tag?: string;
  url?: string;
  notificationType?: string;
  data?: Record<string, unknown>;
  requireInteraction?: boolean;
}

export const TOAST_LIFETIME_MS = 3200;
export const BANNER_LIFETIME_MS = 6200;
export const MAX_CARDS_WITH_BANNER = 3;

export interface Placement {
  cards: ToastCard[];
  /** Cards that left the stack, whose timers must be cancelled. */
  removed: ToastCard[];
}

/** A new toast replaces the toast on show; banners stay. */
export function placeToast(cards: readonly ToastCard[], toast: ToastCard): Placement {
  return {
    cards: [toast, ...cards.filter((c) => c.kind !== 'toast')],
    removed: cards.filter((c) => c.kind === 'toast'),
  };
}

/** A banner replaces the cards of its tag and goes on top of at most two others. */
export function placeBanner(cards: readonly ToastCard[], banner: ToastCard): Placement {
  const others = banner.tag ? cards.filter((c) => c.tag !== banner.tag) : [...cards];
  const kept = others.slice(0, MAX_CARDS_WITH_BANNER - 1);
  const keptIds = new Set(kept.map((c) => c.id));
  return { cards: [banner, ...kept], removed: cards.filter((c) => !keptIds.has(c.id)) };
}

export function removeTag(cards: readonly ToastCard[], tag: string): Placement {
  return { cards: cards.filter((c) => c.tag !== tag), removed: cards.filter((c) => c.tag === tag) };
}

export function removeCard(cards: readonly ToastCard[], id: number): Placement {
  return { cards: cards.filter((c) => c.id !== id), removed: cards.filter((c) => c.id === id) };
}

export interface BannerDetail {
  title?: unknown;
  body?: unknown;
  tag?: unknown;
  url?: unknown;
  type?: unknown;
  data?: unknown;
  requireInteraction?: unknown;
}

const text = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);

/** The banner for an app-notification event; null when the event has no title. */
export function bannerFromDetail(id: number, detail: BannerDetail | null | undefined): ToastCard | null {
  const title = text(detail?.title);
  if (!detail || !title) return null;
  const body = text(detail.body);
  const data = detail.data;
  return {
    id,
    kind: 'notification',
    type: detail.type === 'call' ? 'success' : 'info',
    message: body ?? title,
    title,
    body,
    tag: text(detail.tag),
    url: text(detail.url),
    notificationType: text(detail.type),
    data: typeof data === 'object' && data !== null && !Array.isArray(data) ? (data as Record<string, unknown>) : undefined,
    requireInteraction: detail.requireInteraction === true,
  };
}
