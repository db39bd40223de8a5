// The Telegram hand-off's clock: how long a run stays visible, and when the success view closes.

export const MIN_VISIBLE_MS = 1100;
export const CLOSE_WHEN_READY_MS = 2400;
export const CLOSE_WHEN_NOT_READY_MS = 6500;
export const CLOSING_MS = 320;
export const JOIN_PAUSE_MS = 260;

/** How long from `now` until the success view starts closing; 0 when that moment has passed. */
export function closeDelay(successAt: number, appReady: boolean, now: number): number {
  return Math.max(0, successAt + (appReady ? CLOSE_WHEN_READY_MS : CLOSE_WHEN_NOT_READY_MS) - now);
}

/** How long from `now` until a run started at `startedAt` has been visible long enough. */
export function minimumLeft(startedAt: number, now: number): number {
  return Math.max(0, startedAt + MIN_VISIBLE_MS - now);
}
