// The media viewer's rules as plain functions: keys, zoom steps, paging and what a finished
// one-finger gesture means.

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 5;
export const KEY_ZOOM_STEP = 0.4;
export const WHEEL_ZOOM_STEP = 0.3;
export const ZOOM_HINT_MS = 1200;
export const DOUBLE_TAP_MS = 280;

export function clampZoom(zoom: number): number {
  const clamped = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
  return Math.round(clamped * 100) / 100;
}

export function wrapIndex(index: number, count: number): number {
  if (count <= 0) return 0;
  return ((index % count) + count) % count;
}

export function clampIndex(index: number | undefined, count: number): number {
  if (count <= 0) return 0;
  const i = Number.isFinite(index) ? Math.trunc(index!) : 0;
  return Math.min(count - 1, Math.max(0, i));
}

export type KeyAction = 'close' | 'zoomIn' | 'zoomOut' | 'reset' | 'prev' | 'next';

export function keyAction(key: string, count: number): KeyAction | null {
  switch (key) {
    case 'Escape':
      return 'close';
    case '+':
    case '=':
      return 'zoomIn';
    case '-':
    case '_':
      return 'zoomOut';
    case '0':
      return 'reset';
    case 'ArrowLeft':
      return count >= 2 ? 'prev' : null;
    case 'ArrowRight':
      return count >= 2 ? 'next' : null;
    default:
      return null;
  }
}

export interface TouchTrack {
  dx: number;
  dy: number;
  ms: number;
}

export type GestureOutcome = 'next' | 'prev' | 'close' | 'tap' | null;

/** A one-finger gesture on an unzoomed image, read when the finger lifts. */
export function finishedGesture({ dx, dy, ms }: TouchTrack, several: boolean): GestureOutcome {
  const ax = Math.abs(dx);
  const ay = Math.abs(dy);
  if (several && ax > 64 && ax > 1.15 * ay) return dx < 0 ? 'next' : 'prev';
  if (dy > 88 && dy > 1.35 * ax) return 'close';
  if (Math.hypot(dx, dy) <= 12 && ms <= 240) return 'tap';
  return null;
}

/** Whether the page's own scrolling must stop while the finger moves. */
export function blocksScroll({ dx, dy }: Pick<TouchTrack, 'dx' | 'dy'>, several: boolean): boolean {
  const ax = Math.abs(dx);
  const ay = Math.abs(dy);
  return (ay > 18 && ay > 1.25 * ax) || (several && ax > 18 && ax > 1.1 * ay);
}

export const showsDots = (count: number) => count >= 2 && count <= 5;
export const counterText = (index: number, count: number) => `${index + 1} из ${count}`;
export const zoomText = (zoom: number) => `${Math.round(zoom * 100)}%`;
