// On phones and tablets the client behaves like an installed app: the layout fills the height that
// is really visible, the browser's selection and long-press menus stay out of the way outside the
// places that need them, buttons answer a tap with a short vibration, and the click a browser makes
// up after a swipe from the left edge is swallowed. Styles read the classes and variables set here.

export const MOBILE_LAYOUT_QUERY = '(max-width: 900px), (orientation: portrait) and (max-width: 1180px)';
const TOUCH_QUERY = '(hover: none), (pointer: coarse), (any-pointer: coarse)';
const STANDALONE_QUERY = '(display-mode: standalone)';

export const SYSTEM_BAR_COLOUR = '#0f1013';
const EDGE_ZONE_PX = 28;
const SWIPE_MIN_PX = 24;
const SWIPE_RATIO = 1.2;
const CLICK_SUPPRESS_MS = 700;
const CLICK_SUPPRESS_RADIUS_PX = 44;
const KEYBOARD_THRESHOLD_PX = 80;
const CLEAR_RETRIES_MS = [40, 120, 260];
const TAP_VIBRATION_MS = 4;

const MOBILE_VIEWPORT = 'width=device-width, initial-scale=1, viewport-fit=cover, interactive-widget=resizes-content';
const DEFAULT_VIEWPORT = 'width=device-width, initial-scale=1, viewport-fit=cover';

const CLASSES = [
  'is-mobile-browser-locked',
  'is-mobile-touch-locked',
  'is-standalone-pwa',
  'is-android-browser',
  'is-android-standalone-pwa',
] as const;

function query(text: string): MediaQueryList | null {
  try {
    return typeof window.matchMedia === 'function' ? window.matchMedia(text) : null;
  } catch {
    return null;
  }
}

export function mobileLayoutQuery(): MediaQueryList | null {
  return typeof window === 'undefined' ? null : query(MOBILE_LAYOUT_QUERY);
}

export function isMobileLayout(): boolean {
  if (typeof window === 'undefined') return false;
  const list = mobileLayoutQuery();
  return list ? list.matches : window.innerWidth <= 900;
}

function isTouchDevice(): boolean {
  return Boolean(query(TOUCH_QUERY)?.matches) || navigator.maxTouchPoints > 0;
}

function isStandalone(): boolean {
  return Boolean(query(STANDALONE_QUERY)?.matches) || (navigator as { standalone?: boolean }).standalone === true;
}

function isAndroid(): boolean {
  return /android/iu.test(navigator.userAgent ?? '');
}

/** The document classes for one set of facts; a pure table so the rules can be read at a glance. */
export function viewportClasses(facts: { mobile: boolean; touch: boolean; standalone: boolean; android: boolean }): Record<(typeof CLASSES)[number], boolean> {
  const { mobile, touch, standalone, android } = facts;
  return {
    'is-mobile-browser-locked': mobile,
    'is-mobile-touch-locked': mobile || touch,
    'is-standalone-pwa': mobile && standalone,
    'is-android-browser': mobile && android,
    'is-android-standalone-pwa': mobile && android && standalone,
  };
}

function isTextField(element: Element | null): boolean {
  if (!element) return false;
  if (element.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]')) return true;
  return element instanceof HTMLElement && element.isContentEditable;
}

function isTouchPointer(event: Event): boolean {
  return event instanceof PointerEvent ? event.pointerType === 'touch' : true;
}

function elementOf(target: EventTarget | null): Element | null {
  if (target instanceof Element) return target;
  if (target instanceof Node) return target.parentElement;
  return null;
}

/** Installs every mobile viewport service; the answer undoes all of it. */
export function startMobileViewport(): () => void {
  const root = document.documentElement;
  const cleanups: Array<() => void> = [];
  const timers = new Set<number>();
  const frames = new Set<number>();
  const on = <K extends string>(target: EventTarget, type: K, handler: (event: Event) => void, options?: AddEventListenerOptions) => {
    target.addEventListener(type, handler, options);
    cleanups.push(() => target.removeEventListener(type, handler, options));
  };
  const frame = (fn: () => void) => {
    const id = requestAnimationFrame(() => {
      frames.delete(id);
      fn();
    });
    frames.add(id);
  };
  const later = (fn: () => void, ms: number) => {
    const id = window.setTimeout(() => {
      timers.delete(id);
      fn();
    }, ms);
    timers.add(id);
  };

  const viewportMeta = document.querySelector<HTMLMetaElement>('meta[name="viewport"]');
  const originalViewport = viewportMeta?.getAttribute('content') ?? null;

  let touchLocked = false;
  let mobile = false;

  const applyClasses = () => {
    mobile = isMobileLayout();
    const touch = isTouchDevice();
    const classes = viewportClasses({ mobile, touch, standalone: isStandalone(), android: isAndroid() });
    touchLocked = classes['is-mobile-touch-locked'];
    for (const name of CLASSES) root.classList.toggle(name, classes[name]);
    for (const meta of document.querySelectorAll<HTMLMetaElement>('meta[name="theme-color"]')) meta.content = SYSTEM_BAR_COLOUR;
    root.style.setProperty('--mobile-system-bar-bg', SYSTEM_BAR_COLOUR);
    if (viewportMeta) viewportMeta.content = mobile ? MOBILE_VIEWPORT : (originalViewport ?? DEFAULT_VIEWPORT);
    updateHeight();
  };

  // --- usable height -------------------------------------------------------------------------------
  const updateHeight = () => {
    if (!mobile) {
      root.style.removeProperty('--app-h-fallback');
      return;
    }
    const visual = window.visualViewport;
    // The keyboard tracker scrolls the page back to the top, so its mark counts as well as the signs.
    const keyboardOpen =
      root.hasAttribute('data-mobile-keyboard') ||
      (isTextField(document.activeElement) &&
        ((visual !== null && window.innerHeight - visual.height > KEYBOARD_THRESHOLD_PX) ||
          (visual !== null && visual.offsetTop > 1) ||
          window.scrollY > 1));
    // While the keyboard covers the page the layout keeps its height, so the composer does not jump.
    if (keyboardOpen && root.style.getPropertyValue('--app-h-fallback') !== '') return;
    const height = window.innerHeight || visual?.height || 320;
    root.style.setProperty('--app-h-fallback', `${Math.round(height)}px`);
  };
  let heightFrame = false;
  const scheduleHeight = () => {
    if (heightFrame) return;
    heightFrame = true;
    frame(() => {
      heightFrame = false;
      updateHeight();
    });
  };
  on(window, 'resize', scheduleHeight);
  on(window, 'orientationchange', scheduleHeight);
  if (window.visualViewport) {
    on(window.visualViewport, 'resize', scheduleHeight);
    on(window.visualViewport, 'scroll', scheduleHeight);
  }

  for (const text of [MOBILE_LAYOUT_QUERY, TOUCH_QUERY, STANDALONE_QUERY]) {
    const list = query(text);
    if (list) on(list, 'change', applyClasses);
  }
  applyClasses();

  // --- selection suppression -----------------------------------------------------------------------
  let zoneFlag = false;
  const clearSelection = () => {
    try {
      const selection = document.getSelection();
      if (selection && !selection.isCollapsed) selection.removeAllRanges();
      const active = document.activeElement;
      if ((active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement) && active.selectionStart !== null) {
        const end = active.selectionEnd ?? active.selectionStart;
        if (active.selectionStart !== end) active.setSelectionRange(end, end);
      }
    } catch {
      // Some input types have no selection; nothing to clear there.
    }
  };
  const clearSoon = () => {
    frame(clearSelection);
    for (const ms of CLEAR_RETRIES_MS) later(clearSelection, ms);
  };
  const inNativeZone = (target: EventTarget | null) => Boolean(elementOf(target)?.closest('[data-native-context-menu="true"]'));
  const inComposerZone = (target: EventTarget | null) => Boolean(elementOf(target)?.closest('[data-composer-text-selection="true"]'));

  const gestureStart = (event: Event) => {
    if (!touchLocked || !isTouchPointer(event)) return;
    if (inNativeZone(event.target)) {
      zoneFlag = true;
      return;
    }
    zoneFlag = inComposerZone(event.target);
    if (!zoneFlag) clearSoon();
  };
  on(document, 'pointerdown', gestureStart, { capture: true });
  on(document, 'touchstart', gestureStart, { capture: true, passive: true });

  for (const type of ['selectstart', 'select', 'contextmenu', 'dragstart', 'copy', 'cut', 'beforecopy', 'beforecut', 'dblclick']) {
    on(
      document,
      type,
      (event) => {
        if (!touchLocked) return;
        if (inNativeZone(event.target) || (zoneFlag && inComposerZone(event.target))) return;
        if (event.cancelable) event.preventDefault();
        frame(clearSelection);
      },
      { capture: true, passive: false },
    );
  }
  on(document, 'selectionchange', () => {
    if (touchLocked && !zoneFlag) clearSoon();
  });

  // --- tap vibration -------------------------------------------------------------------------------
  on(
    document,
    'pointerdown',
    (event) => {
      if (!touchLocked || (event as PointerEvent).pointerType !== 'touch') return;
      const control = elementOf(event.target)?.closest('button, a, [role="button"]');
      if (!control || control.getAttribute('aria-disabled') === 'true') return;
      if (control instanceof HTMLButtonElement && control.disabled) return;
      try {
        navigator.vibrate?.(TAP_VIBRATION_MS);
      } catch {
        // Vibration is a courtesy; a browser that refuses it changes nothing.
      }
    },
    { capture: true },
  );

  // --- the click after an edge swipe ---------------------------------------------------------------
  interface Track {
    startX: number;
    startY: number;
    x: number;
    y: number;
    horizontal: boolean;
  }
  const tracks: { pointer: Track | null; touch: Track | null } = { pointer: null, touch: null };
  let suppress: { x: number; y: number; until: number } | null = null;
  const begin = (kind: 'pointer' | 'touch', x: number, y: number) => {
    tracks[kind] = mobile && x <= EDGE_ZONE_PX ? { startX: x, startY: y, x, y, horizontal: false } : null;
  };
  const move = (kind: 'pointer' | 'touch', x: number, y: number) => {
    const track = tracks[kind];
    if (!track) return;
    track.x = x;
    track.y = y;
    const dx = x - track.startX;
    const dy = Math.abs(y - track.startY);
    if (dx >= SWIPE_MIN_PX && dx > SWIPE_RATIO * dy) track.horizontal = true;
  };
  const end = (kind: 'pointer' | 'touch') => {
    const track = tracks[kind];
    tracks[kind] = null;
    if (track?.horizontal) suppress = { x: track.x, y: track.y, until: Date.now() + CLICK_SUPPRESS_MS };
  };
  on(document, 'pointerdown', (event) => {
    const e = event as PointerEvent;
    if (e.pointerType === 'touch' && e.isPrimary) begin('pointer', e.clientX, e.clientY);
  }, { capture: true });
  on(document, 'pointermove', (event) => {
    const e = event as PointerEvent;
    if (e.pointerType === 'touch' && e.isPrimary) move('pointer', e.clientX, e.clientY);
  }, { capture: true });
  for (const type of ['pointerup', 'pointercancel']) {
    on(document, type, (event) => {
      const e = event as PointerEvent;
      if (e.pointerType === 'touch' && e.isPrimary) end('pointer');
    }, { capture: true });
  }
  on(document, 'touchstart', (event) => {
    const touch = (event as TouchEvent).touches[0];
    if (touch && (event as TouchEvent).touches.length === 1) begin('touch', touch.clientX, touch.clientY);
  }, { capture: true, passive: true });
  on(document, 'touchmove', (event) => {
    if (touchLocked && !zoneFlag) clearSoon();
    const touch = (event as TouchEvent).touches[0];
    if (touch) move('touch', touch.clientX, touch.clientY);
  }, { capture: true, passive: true });
  for (const type of ['touchend', 'touchcancel']) {
    on(document, type, () => {
      if (touchLocked && !zoneFlag) clearSoon();
      end('touch');
    }, { capture: true, passive: true });
  }
  on(window, 'click', (event) => {
    if (!suppress) return;
    const e = event as MouseEvent;
    const { x, y, until } = suppress;
    if (Date.now() > until) {
      suppress = null;
      return;
    }
    if (Math.hypot(e.clientX - x, e.clientY - y) > CLICK_SUPPRESS_RADIUS_PX) return;
    suppress = null;
    event.preventDefault();
    event.stopImmediatePropagation();
  }, { capture: true });

  return () => {
    for (const cleanup of cleanups.splice(0)) cleanup();
    for (const id of timers) window.clearTimeout(id);
    for (const id of frames) cancelAnimationFrame(id);
    timers.clear();
    frames.clear();
    for (const name of CLASSES) root.classList.remove(name);
    root.style.removeProperty('--mobile-system-bar-bg');
    root.style.removeProperty('--app-h-fallback');
    if (viewportMeta) {
      if (originalViewport === null) viewportMeta.removeAttribute('content');
      else viewportMeta.content = originalViewport;
    }
  };
}
