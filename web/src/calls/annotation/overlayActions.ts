// The drawing gestures the overlay window sends back, applied to the main page's board. The
// overlay names its strokes itself; the pair maps its id to the stroke begun here.

import type { AnnotationApi } from './useAnnotation';

export const STATE_EVENT = 'screen-annotation-state';
export const ACTION_EVENT = 'screen-annotation-action';
export const OVERLAY_LABEL = 'annotation';
export const MAIN_LABEL = 'main';

export type OverlayAction =
  | { type: 'ready' }
  | { type: 'begin'; id: string; color: string; size: number; x: number; y: number }
  | { type: 'append'; id: string; points: number[] }
  | { type: 'end'; id: string }
  | { type: 'erase'; x: number; y: number }
  | { type: 'undo' }
  | { type: 'clear' }
  | { type: 'close' };

export interface OverlayStroke {
  overlayId: string;
  strokeId: string;
}

const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/**
 * Applies one action; `pending` holds the overlay stroke in progress between calls. Fields of the
 * wrong type make an action do nothing: the payload comes from another window.
 */
export function applyOverlayAction(
  action: Record<string, unknown>,
  api: () => AnnotationApi,
  pending: { current: OverlayStroke | null },
): void {
  const endPending = () => {
    const p = pending.current;
    if (!p) return;
    pending.current = null;
    api().endStroke(p.strokeId);
  };
  switch (action.type) {
    case 'begin': {
      const { id, color, size, x, y } = action;
      if (typeof id !== 'string' || typeof color !== 'string' || !num(size) || !num(x) || !num(y)) return;
      endPending();
      pending.current = { overlayId: id, strokeId: api().beginStroke(color, size, x, y) };
      return;
    }
    case 'append': {
      const p = pending.current;
      if (!p || action.id !== p.overlayId || !Array.isArray(action.points)) return;
      api().appendPoints(p.strokeId, action.points.filter(num));
      return;
    }
    case 'end':
      if (pending.current && action.id === pending.current.overlayId) endPending();
      return;
    case 'erase':
      if (num(action.x) && num(action.y)) api().eraseAt(action.x, action.y);
      return;
    case 'undo':
      endPending();
      api().undo();
      return;
    case 'clear':
      endPending();
      api().clear();
      return;
    case 'close':
      endPending();
      return;
    default:
      return;
  }
}
