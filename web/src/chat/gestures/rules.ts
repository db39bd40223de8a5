// The rules of the touch gestures on a message: long press for its actions, swipe to reply, and
// double tap to like. Pure functions of the pointer's travel, so each threshold is tested as a
// table; the hook that feeds them pointer events is beside them.

import { EDGE_BACK_PX } from '../../core/viewport/edge';

export const LONG_PRESS_MARK_MS = 110;
export const LONG_PRESS_MS = 430;
/** The strip along each screen edge that belongs to the back gesture; the same width as the gesture's own. */
export const EDGE_PX = EDGE_BACK_PX;
export const SWIPE_READY_PX = 42;
export const SWIPE_MAX_PX = 74;
export const TAP_MAX_MS = 280;
export const DOUBLE_TAP_MS = 320;
export const DOUBLE_TAP_PX = 24;
/** After a long press opened the actions, a press outside closes them and eats the click that follows. */
export const OUTSIDE_CLICK_MS = 550;
export const OUTSIDE_MOVE_PX = 8;

/** A long press is cancelled by more than 12 px in any direction, or 6 px mostly downwards or upwards. */
export function longPressCancelled(dx: number, dy: number): boolean {
  const ax = Math.abs(dx);
  const ay = Math.abs(dy);
  return ax > 12 || ay > 12 || (ay > 6 && ay > ax);
}

/** Own messages are swiped to the left (-1), the other member's to the right (+1). */
export function swipeDirection(own: boolean): 1 | -1 {
  return own ? -1 : 1;
}

/** A touch that starts at the left edge, or (for own messages) the right edge, is the system's. */
export function swipeStartAllowed(x: number, viewportWidth: number, own: boolean): boolean {
  if (x <= EDGE_PX) return false;
  return !(own && x >= viewportWidth - EDGE_PX);
}

export interface SwipeState {
  phase: 'pending' | 'active' | 'cancelled';
  moved: boolean;
  ready: boolean;
}

export const SWIPE_START: SwipeState = { phase: 'pending', moved: false, ready: false };

/** The swipe after the finger has travelled (dx, dy) from where it went down. */
export function swipeStep(state: SwipeState, dx: number, dy: number, direction: 1 | -1): SwipeState {
  if (state.phase === 'cancelled') return state;
  const along = dx * direction;
  const ay = Math.abs(dy);
  const moved = state.moved || Math.abs(dx) > 4 || ay > 4;
  const cancelled = { phase: 'cancelled', moved, ready: false } as const;
  if (-along > 8) return cancelled;
  if (state.phase === 'pending') {
    if (ay > 10 && ay > along) return cancelled;
    if (along >= 7 && along > 1.08 * ay) return { phase: 'active', moved, ready: along >= SWIPE_READY_PX };
    return { phase: 'pending', moved, ready: false };
  }
  if (ay > 52 && ay > 1.15 * along) return cancelled;
  return { phase: 'active', moved, ready: along >= SWIPE_READY_PX };
}

/** How far the message follows the finger: damped, approaching 74 px. */
export function swipeOffset(along: number, direction: 1 | -1): number {
  const x = Math.max(0, along);
  return direction * SWIPE_MAX_PX * (1 - Math.exp((-0.9 * x) / SWIPE_MAX_PX));
}

export interface Tap {
  messageId: string;
  at: number;
  x: number;
  y: number;
}

/** A touch is a tap when it did not move and lasted at most 280 ms. */
export function isTap(durationMs: number, moved: boolean): boolean {
  return !moved && durationMs <= TAP_MAX_MS;
}

/** A second tap on the same message within 320 ms and 24 px of the first. */
export function isDoubleTap(previous: Tap | null, tap: Tap): boolean {
  if (!previous || previous.messageId !== tap.messageId) return false;
  if (tap.at - previous.at > DOUBLE_TAP_MS) return false;
  return Math.hypot(tap.x - previous.x, tap.y - previous.y) <= DOUBLE_TAP_PX;
}

/**
 * Whether a press on `target` may start a gesture: not on controls (buttons, links, fields,
 * editable text) unless inside an element that allows gestures, and never inside one that keeps
 * long presses to itself.
 */
export function gestureTargetAllowed(target: Element | null): boolean {
  if (!target) return false;
  if (target.closest('[data-touch-longpress-ignore="true"]')) return false;
  if (target.closest('[data-message-gesture-allow="true"]')) return true;
  return !target.closest('button, a, input, textarea, select, [contenteditable=""], [contenteditable="true"]');
}
