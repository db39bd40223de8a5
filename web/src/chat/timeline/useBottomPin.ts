// Keeping a scrolled view at its end while what is in it is still being laid out: one pin after
// the next paint, and with a hold, one last instant pin when the hold runs out. The member's own
// scrolling (wheel, touch, keys, the scroll bar) ends a pending pin and its hold at once, so a
// view that is still settling never throws the member back to the end.

import { useCallback, useEffect, useMemo, useRef, type MutableRefObject, type RefObject } from 'react';

export type PinBehavior = 'auto' | 'smooth';

export interface BottomPinOptions {
  scrollRootRef: RefObject<HTMLElement | null>;
  /** Scrolled into view when there is no scroll root. */
  bottomRef?: RefObject<HTMLElement | null>;
  atBottomRef: MutableRefObject<boolean>;
  onPinned?: () => void;
  /** The member's move away from the end has come to rest (see `leaving`). */
  onLeaveSettled?: () => void;
}

export interface BottomPin {
  scrollToBottom(behavior?: PinBehavior): void;
  scrollToBottomAfterPaint(behavior?: PinBehavior, holdMs?: number): void;
  scrollToBottomOnLayout(holdMs?: number): void;
  /**
   * Like `scrollToBottomAfterPaint`, but a request during a hold pins again after the next paint
   * rather than only extending the hold: for following a stream of new messages, one pin per
   * frame however many arrive in it.
   */
  followToBottom(behavior?: PinBehavior, holdMs?: number): void;
  /**
   * The member has begun to move up and the scroll it makes has not come to rest: the view is not
   * at the end whatever its offset says meanwhile, or a new message arriving in the first frames of
   * a wheel turn (still near the end) would take the member straight back.
   */
  leaving(): boolean;
  /** To be called on every scroll event: a move away from the end rests once they stop. */
  noteScroll(): void;
  /** Ends a pending pin and its hold, as the member's own scrolling does: a jump elsewhere wins. */
  release(): void;
}

/** Scroll events this far apart end a member's move. */
export const LEAVE_SETTLE_MS = 200;

/** Waits this long for a frame that may never come (a hidden page gets none). */
export const PAINT_FALLBACK_MS = 80;

const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', ' ']);
const UP_KEYS = new Set(['ArrowUp', 'PageUp', 'Home']);

export function useBottomPin({ scrollRootRef, bottomRef, atBottomRef, onPinned, onLeaveSettled }: BottomPinOptions): BottomPin {
  const state = useRef({
    pending: false,
    behavior: 'auto' as PinBehavior,
    frame: 0,
    fallback: null as ReturnType<typeof setTimeout> | null,
    holdUntil: 0,
    release: null as ReturnType<typeof setTimeout> | null,
    anchored: null as HTMLElement | null,
    anchor: '',
    leaving: null as ReturnType<typeof setTimeout> | null,
  });
  const pinned = useRef(onPinned);
  pinned.current = onPinned;
  const settled = useRef(onLeaveSettled);
  settled.current = onLeaveSettled;

  const stopLeaving = () => {
    const s = state.current;
    if (s.leaving) clearTimeout(s.leaving);
    s.leaving = null;
  };
  const armLeaving = () => {
    const s = state.current;
    if (s.leaving) clearTimeout(s.leaving);
    s.leaving = setTimeout(() => {
      s.leaving = null;
      settled.current?.();
    }, LEAVE_SETTLE_MS);
  };

  const scrollToBottom = useCallback((behavior: PinBehavior = 'smooth') => {
    stopLeaving();
    const el = scrollRootRef.current;
    if (el) el.scrollTo({ top: el.scrollHeight - el.clientHeight, behavior: behavior === 'auto' ? 'auto' : 'smooth' });
    else bottomRef?.current?.scrollIntoView({ block: 'end', behavior: behavior === 'auto' ? 'auto' : 'smooth' });
    atBottomRef.current = true;
    pinned.current?.();
  }, [scrollRootRef, bottomRef, atBottomRef]);

  const stopPaintWait = () => {
    const s = state.current;
    if (s.frame) cancelAnimationFrame(s.frame);
    if (s.fallback) clearTimeout(s.fallback);
    s.frame = 0;
    s.fallback = null;
    s.pending = false;
  };

  // While a pin is pending the browser must not keep some row in place on its own.
  const holdAnchor = () => {
    const s = state.current;
    const el = scrollRootRef.current;
    if (!el || s.anchored === el) return;
    s.anchored = el;
    s.anchor = el.style.overflowAnchor;
    el.style.overflowAnchor = 'none';
  };
  const restoreAnchor = () => {
    const s = state.current;
    if (s.anchored) s.anchored.style.overflowAnchor = s.anchor;
    s.anchored = null;
  };

  const end = useCallback(() => {
    const s = state.current;
    stopPaintWait();
    if (s.release) clearTimeout(s.release);
    s.release = null;
    s.holdUntil = 0;
    restoreAnchor();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const holding = () => state.current.release !== null;

  /** Moves the release of the hold to now + hold, never earlier. */
  const extendHold = useCallback((holdMs: number) => {
    const s = state.current;
    const until = performance.now() + holdMs;
    if (until <= s.holdUntil) return;
    s.holdUntil = until;
    if (s.release) clearTimeout(s.release);
    s.release = setTimeout(() => {
      s.release = null;
      stopPaintWait();
      scrollToBottom('auto');
      end();
    }, holdMs);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scrollToBottom, end]);

  const afterPaint = useCallback((behavior: PinBehavior, holdMs: number, pinDuringHold: boolean) => {
    const s = state.current;
    if (s.pending) {
      if (behavior === 'smooth') s.behavior = 'smooth';
      if (holdMs > 0) extendHold(holdMs);
      return;
    }
    if (holding() && !pinDuringHold) {
      extendHold(holdMs);
      return;
    }
    s.pending = true;
    s.behavior = behavior;
    holdAnchor();
    const perform = () => {
      const chosen = s.behavior;
      stopPaintWait();
      scrollToBottom(chosen);
      if (!holding()) end();
    };
    s.frame = requestAnimationFrame(perform);
    s.fallback = setTimeout(perform, PAINT_FALLBACK_MS);
    if (holdMs > 0) extendHold(holdMs);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scrollToBottom, extendHold, end]);

  const scrollToBottomAfterPaint = useCallback((behavior: PinBehavior = 'auto', holdMs = 0) => afterPaint(behavior, holdMs, false), [afterPaint]);
  const followToBottom = useCallback((behavior: PinBehavior = 'auto', holdMs = 0) => afterPaint(behavior, holdMs, true), [afterPaint]);

  const scrollToBottomOnLayout = useCallback((holdMs = 0) => {
    scrollToBottom('auto');
    if (holdMs <= 0) {
      if (!holding() && !state.current.pending) end();
      return;
    }
    holdAnchor();
    extendHold(holdMs);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scrollToBottom, extendHold, end]);

  // The member's own scrolling wins over a pin still to come.
  const root = scrollRootRef.current;
  useEffect(() => {
    const el = root;
    if (!el) return undefined;
    // A move up also leaves the bottom at once: the scroll it starts is reported a frame or more
    // later, and a pin asked for in between must not take it back.
    const member = (up: boolean) => {
      if (state.current.pending || holding()) end();
      if (up && el.scrollTop > 0) {
        atBottomRef.current = false;
        armLeaving();
      }
    };
    const onWheel = (event: WheelEvent) => member(event.deltaY < 0);
    const onTouch = () => member(false);
    const onKey = (event: KeyboardEvent) => {
      if (SCROLL_KEYS.has(event.key)) member(UP_KEYS.has(event.key));
    };
    // A press on the scroll bar lands on the scroller itself, never on a row.
    const onPointer = (event: PointerEvent) => {
      if (event.target === el) member(false);
    };
    el.addEventListener('wheel', onWheel, { passive: true });
    el.addEventListener('touchmove', onTouch, { passive: true });
    el.addEventListener('keydown', onKey);
    el.addEventListener('pointerdown', onPointer);
    return () => {
      el.removeEventListener('wheel', onWheel);
      el.removeEventListener('touchmove', onTouch);
      el.removeEventListener('keydown', onKey);
      el.removeEventListener('pointerdown', onPointer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [root]);

  useEffect(() => () => {
    end();
    stopLeaving();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [end]);

  const leaving = useCallback(() => state.current.leaving !== null, []);
  const noteScroll = useCallback(() => {
    if (state.current.leaving) armLeaving();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return useMemo(() => ({
    scrollToBottom,
    scrollToBottomAfterPaint,
    scrollToBottomOnLayout,
    followToBottom,
    leaving,
    noteScroll,
    release: end,
  }), [scrollToBottom, scrollToBottomAfterPaint, scrollToBottomOnLayout, followToBottom, leaving, noteScroll, end]);
}
