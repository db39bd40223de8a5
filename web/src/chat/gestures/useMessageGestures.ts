// The touch gestures of one message row, fed from its pointer events: a long press opens the
// row's actions, a swipe starts a reply, a double tap likes. Mouse and pen presses are left alone.

import { useEffect, useRef, useState, type CSSProperties, type MouseEvent, type PointerEvent } from 'react';
import {
  gestureTargetAllowed, isDoubleTap, isTap, LONG_PRESS_MARK_MS, LONG_PRESS_MS, longPressCancelled, OUTSIDE_CLICK_MS, OUTSIDE_MOVE_PX,
  SWIPE_START, swipeDirection, swipeOffset, swipeStartAllowed, swipeStep, type SwipeState, type Tap,
} from './rules';

export interface MessageGestureOptions {
  messageId: string;
  own: boolean;
  /** A deleted message is not swiped. */
  deleted: boolean;
  onLongPress(): void;
  onReply(): void;
  onDoubleTap(): void;
}

interface Press {
  pointerId: number;
  x: number;
  y: number;
  at: number;
  moved: boolean;
  fired: boolean;
  timers: Array<ReturnType<typeof setTimeout>>;
  swipe: SwipeState | null;
  readyOnce: boolean;
}

// The last tap, page-wide: a double tap is two taps on the same message, whichever row drew it.
let lastTap: Tap | null = null;

function vibrate(ms: number): void {
  try {
    navigator.vibrate?.(ms);
  } catch {
    // Not every platform lets a page vibrate.
  }
}

function clearSelection(): void {
  window.getSelection()?.removeAllRanges();
}

export function useMessageGestures(options: MessageGestureOptions) {
  const latest = useRef(options);
  latest.current = options;
  const press = useRef<Press | null>(null);
  const swallowClick = useRef(false);
  const [longPressing, setLongPressing] = useState(false);
  const [swipe, setSwipe] = useState<{ x: number; ready: boolean } | null>(null);

  const end = () => {
    const p = press.current;
    if (p) for (const timer of p.timers) clearTimeout(timer);
    press.current = null;
    setLongPressing(false);
    setSwipe(null);
  };
  useEffect(() => () => {
    for (const timer of press.current?.timers ?? []) clearTimeout(timer);
  }, []);

  const stopLongPress = (p: Press) => {
    if (p.fired) return;
    for (const timer of p.timers) clearTimeout(timer);
    p.timers = [];
    setLongPressing(false);
  };

  const onPointerDown = (event: PointerEvent<HTMLElement>) => {
    if (event.pointerType !== 'touch' || press.current) return;
    if (!gestureTargetAllowed(event.target as Element)) return;
    const o = latest.current;
    const p: Press = {
      pointerId: event.pointerId, x: event.clientX, y: event.clientY, at: Date.now(), moved: false, fired: false, timers: [],
      swipe: !o.deleted && swipeStartAllowed(event.clientX, window.innerWidth, o.own) ? SWIPE_START : null, readyOnce: false,
    };
    p.timers.push(setTimeout(() => setLongPressing(true), LONG_PRESS_MARK_MS));
    p.timers.push(setTimeout(() => {
      p.fired = true;
      setLongPressing(false);
      vibrate(10);
      clearSelection();
      for (const ms of [40, 120, 260]) setTimeout(clearSelection, ms);
      latest.current.onLongPress();
    }, LONG_PRESS_MS));
    press.current = p;
  };

  const onPointerMove = (event: PointerEvent<HTMLElement>) => {
    const p = press.current;
    if (!p || event.pointerId !== p.pointerId) return;
    const dx = event.clientX - p.x;
    const dy = event.clientY - p.y;
    if (Math.abs(dx) > 4 || Math.abs(dy) > 4) p.moved = true;
    if (longPressCancelled(dx, dy)) stopLongPress(p);
    if (!p.swipe) return;
    const direction = swipeDirection(latest.current.own);
    const before = p.swipe.phase;
    p.swipe = swipeStep(p.swipe, dx, dy, direction);
    if (p.swipe.phase === 'cancelled') {
      setSwipe(null);
      return;
    }
    if (p.swipe.phase !== 'active') return;
    if (before !== 'active') {
      stopLongPress(p);
      try {
        event.currentTarget.setPointerCapture(event.pointerId);
      } catch {
        // The pointer may be gone already; the swipe goes on without capture.
      }
    }
    if (p.swipe.ready && !p.readyOnce) {
      p.readyOnce = true;
      vibrate(6);
    }
    setSwipe({ x: swipeOffset(dx * direction, direction), ready: p.swipe.ready });
  };

  const onPointerUp = (event: PointerEvent<HTMLElement>) => {
    const p = press.current;
    if (!p || event.pointerId !== p.pointerId) return;
    const o = latest.current;
    end();
    if (p.fired) {
      // The press opened the actions: the click the release makes is not a press on the message.
      swallowClick.current = true;
      return;
    }
    if (p.swipe?.phase === 'active') {
      if (p.swipe.ready) o.onReply();
      swallowClick.current = p.moved;
      return;
    }
    if (!isTap(Date.now() - p.at, p.moved)) return;
    const tap: Tap = { messageId: o.messageId, at: Date.now(), x: event.clientX, y: event.clientY };
    if (isDoubleTap(lastTap, tap)) {
      lastTap = null;
      vibrate(8);
      o.onDoubleTap();
    } else {
      lastTap = tap;
    }
  };

  const onClickCapture = (event: MouseEvent<HTMLElement>) => {
    if (!swallowClick.current) return;
    swallowClick.current = false;
    event.preventDefault();
    event.stopPropagation();
  };

  // The system's own menu on a held touch would cover the row's actions.
  const onContextMenu = (event: MouseEvent<HTMLElement>) => {
    if (press.current) event.preventDefault();
  };

  const style: CSSProperties | undefined = swipe
    ? ({ '--message-swipe-x': `${swipe.x}px`, '--dm-swipe-x': `${swipe.x}px` } as CSSProperties)
    : undefined;

  return {
    handlers: { onPointerDown, onPointerMove, onPointerUp, onPointerCancel: end, onClickCapture, onContextMenu },
    style,
    longPressing,
    swiping: swipe !== null,
    swipeReady: swipe?.ready ?? false,
  };
}

/**
 * While a row's actions are open after a long press, a press anywhere outside them closes them;
 * the click that follows is swallowed unless the finger travelled more than 8 px or 550 ms passed.
 */
export function useCloseOnOutsidePress(open: boolean, close: () => void): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!open) return;
    let down: { x: number; y: number; at: number } | null = null;
    const onDown = (event: globalThis.PointerEvent) => {
      if ((event.target as Element | null)?.closest('[data-mobile-message-actions="true"]')) return;
      down = { x: event.clientX, y: event.clientY, at: Date.now() };
      closeRef.current();
    };
    document.addEventListener('pointerdown', onDown, true);
    return () => {
      document.removeEventListener('pointerdown', onDown, true);
      if (!down) return;
      const pressed = down;
      const onClick = (event: globalThis.MouseEvent) => {
        document.removeEventListener('click', onClick, true);
        const far = Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y) > OUTSIDE_MOVE_PX;
        if (!far && Date.now() - pressed.at <= OUTSIDE_CLICK_MS) {
          event.preventDefault();
          event.stopPropagation();
        }
      };
      document.addEventListener('click', onClick, true);
      setTimeout(() => document.removeEventListener('click', onClick, true), OUTSIDE_CLICK_MS);
    };
  }, [open]);
}
