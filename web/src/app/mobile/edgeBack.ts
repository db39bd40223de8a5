// A swipe from the left edge of a phone screen goes back one screen. The rules are a pure step
// function of the touch's travel, so each threshold reads (and is tested) as a table.

import { EDGE_BACK_PX } from '../../core/viewport/edge';

const GIVE_UP_PX = 8;
const ACTIVATE_PX = 12;
const ACTIVATE_LEAD_PX = 6;
const BACK_PX = 64;
const BACK_LEAD_PX = 12;

export type EdgeBackPhase = 'tracking' | 'active' | 'ended';

/** Whether a touch starting at `x` (px from the left edge) is one the gesture takes. */
export function edgeBackStarts(x: number): boolean {
  return x >= 0 && x <= EDGE_BACK_PX;
}

/** The phase after a move of (dx, dy) from the touch's start. */
export function edgeBackStep(phase: EdgeBackPhase, dx: number, dy: number): EdgeBackPhase {
  if (phase === 'ended') return phase;
  const ay = Math.abs(dy);
  if (dx < -GIVE_UP_PX) return 'ended';
  if (phase === 'tracking') {
    if (ay - Math.max(dx, 0) > GIVE_UP_PX) return 'ended';
    if (dx >= ACTIVATE_PX && dx - ay > ACTIVATE_LEAD_PX) return 'active';
  }
  return phase;
}

/** Whether lifting the finger after (dx, dy) goes back; a cancelled touch never does. */
export function edgeBackDone(phase: EdgeBackPhase, dx: number, dy: number): boolean {
  return phase === 'active' && dx >= BACK_PX && dx - Math.abs(dy) > BACK_LEAD_PX;
}

/** Elements whose own touch handling comes first: fields, controls and what asks to be left alone. */
export const EDGE_BACK_EXEMPT = 'input, textarea, select, [contenteditable=""], [contenteditable="true"], button, a, [role="button"], [data-no-edge-back]';
