// The on-screen keyboard of a phone shrinks the visual viewport, not the layout: the composer would
// sit under the keys. While the keyboard is open the page is told the height that is really visible
// (`--app-viewport-h`), the html element carries `data-mobile-keyboard`, and the timeline hears of
// it through a window event so it can keep its newest message in view.

import { isMobileLayout } from './mobileViewport';

export const KEYBOARD_EVENT = 'quorvale:mobile-keyboard-viewport';
const THRESHOLD_PX = 80;
const MAX_SCALE = 1.02;
const SCROLL_TOP_MS = 140;
const CHANGE_PX = 2;
const SETTLE_FOCUS_MS = 1800;
const SETTLE_SCROLL_OPEN_MS = 700;
const SETTLE_SCROLL_CLOSED_MS = 400;
const SETTLE_OTHER_MS = 1200;
const BLUR_CHECK_MS = 120;
const REMEASURE_MS = 80;

export interface KeyboardFacts {
  fieldFocused: boolean;
  scale: number;
  innerHeight: number;
  viewportHeight: number;
  viewportTop: number;
  scrollY: number;
}

/** Whether the keyboard counts as open; a pinch zoom also shrinks the viewport, so it never counts. */
export function keyboardOpen(f: KeyboardFacts): boolean {
  if (!f.fieldFocused || f.scale > MAX_SCALE || f.viewportHeight <= 0) return false;
  return f.innerHeight - f.viewportHeight > THRESHOLD_PX || f.viewportTop > 1 || f.scrollY > 1;
}

export interface KeyboardDetail {
  active: boolean;
  height?: number;
  y?: number;
}

function isTextField(element: Element | null): boolean {
  if (!element) return false;
  if (element.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]')) return true;
  return element instanceof HTMLElement && element.isContentEditable;
}

/** Tracks the keyboard where a visual viewport exists; the answer undoes all of it. */
export function startKeyboardTracker(): () => void {
  const visual = window.visualViewport;
  if (!visual) return () => undefined;
  const root = document.documentElement;
  const cleanups: Array<() => void> = [];
  const timers = new Set<number>();
  const frames = new Set<number>();
  const on = (target: EventTarget, type: string, handler: () => void) => {
    target.addEventListener(type, handler, { passive: true });
    cleanups.push(() => target.removeEventListener(type, handler));
  };
  let announced: KeyboardDetail = { active: false };
  let lastScrollTop = 0;
  let settleUntil = 0;
  let settleTimer: number | null = null;
  // The window's height when the tracker itself scrolled the page back to the top: that scroll
  // takes away one sign of the keyboard, which stays open while the field keeps the focus and the
  // window has not grown back.
  let heldAt: number | null = null;

  const close = () => {
    if (!announced.active) return;
    root.removeAttribute('data-mobile-keyboard');
    root.style.removeProperty('--app-viewport-h');
    announced = { active: false };
    window.dispatchEvent(new CustomEvent<KeyboardDetail>(KEYBOARD_EVENT, { detail: announced }));
  };

  const measure = () => {
    const fieldFocused = isTextField(document.activeElement);
    const mobile = isMobileLayout();
    const open =
      (mobile &&
        keyboardOpen({
          fieldFocused,
          scale: visual.scale,
          innerHeight: window.innerHeight,
          viewportHeight: visual.height,
          viewportTop: visual.offsetTop,
          scrollY: window.scrollY,
        })) ||
      (mobile && fieldFocused && heldAt !== null && window.innerHeight <= heldAt);
    if (!open) {
      heldAt = null;
      close();
      return;
    }
    const height = Math.round(visual.height);
    const y = Math.round(visual.pageTop);
    root.setAttribute('data-mobile-keyboard', 'true');
    root.style.setProperty('--app-viewport-h', `${height}px`);
    // The browser scrolls the page to show the field; the layout already fits the visible height.
    const now = Date.now();
    if (window.scrollY > 1 && now - lastScrollTop >= SCROLL_TOP_MS) {
      lastScrollTop = now;
      heldAt = window.innerHeight;
      window.scrollTo(0, 0);
    }
    const changed = !announced.active || Math.abs((announced.height ?? 0) - height) >= CHANGE_PX || Math.abs((announced.y ?? 0) - y) >= CHANGE_PX;
    if (!changed) return;
    announced = { active: true, height, y };
    window.dispatchEvent(new CustomEvent<KeyboardDetail>(KEYBOARD_EVENT, { detail: announced }));
  };

  const soon = () => {
    const frame = requestAnimationFrame(() => {
      frames.delete(frame);
      measure();
    });
    frames.add(frame);
    const timer = window.setTimeout(() => {
      timers.delete(timer);
      measure();
    }, REMEASURE_MS);
    timers.add(timer);
  };

  // The keyboard slides in over a few hundred milliseconds; measuring keeps going until it settles.
  const settle = (ms: number) => {
    settleUntil = Math.max(settleUntil, Date.now() + ms);
    soon();
    if (settleTimer !== null) return;
    const tick = () => {
      if (Date.now() >= settleUntil) {
        settleTimer = null;
        return;
      }
      soon();
      settleTimer = window.setTimeout(tick, REMEASURE_MS * 2);
    };
    settleTimer = window.setTimeout(tick, REMEASURE_MS * 2);
  };

  const onFocusIn = () => {
    if (isTextField(document.activeElement)) settle(SETTLE_FOCUS_MS);
  };
  const onFocusOut = () => {
    const frame = requestAnimationFrame(() => {
      frames.delete(frame);
      measure();
    });
    frames.add(frame);
    const timer = window.setTimeout(() => {
      timers.delete(timer);
      measure();
    }, BLUR_CHECK_MS);
    timers.add(timer);
  };
  const onScroll = () => {
    if (announced.active) settle(SETTLE_SCROLL_OPEN_MS);
    else if (isTextField(document.activeElement) && window.innerHeight - visual.height > THRESHOLD_PX) settle(SETTLE_SCROLL_CLOSED_MS);
  };
  const onViewport = () => settle(SETTLE_OTHER_MS);

  on(document, 'focusin', onFocusIn);
  on(document, 'focusout', onFocusOut);
  on(window, 'scroll', onScroll);
  on(visual, 'scroll', onScroll);
  on(visual, 'resize', onViewport);
  on(window, 'resize', onViewport);
  on(window, 'orientationchange', onViewport);

  return () => {
    for (const cleanup of cleanups.splice(0)) cleanup();
    for (const id of timers) window.clearTimeout(id);
    for (const id of frames) cancelAnimationFrame(id);
    if (settleTimer !== null) window.clearTimeout(settleTimer);
    close();
  };
}
