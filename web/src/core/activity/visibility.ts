// Whether the user is looking at the app (active) and whether it can be seen (visible). In the
// desktop app a window can be visible behind another application's, so there the native focus
// decides; in a browser a visible tab counts as active even without focus.
import { isDesktopMode } from '../http/origin';
import type { NativeWindow } from './nativeWindow';

export interface ActivityInputs {
  desktop: boolean;
  documentVisible: boolean;
  documentFocused: boolean;
  /** Unknown until the shell answered. */
  nativeFocused?: boolean;
  nativeVisible?: boolean;
}

export function computeActive(s: ActivityInputs): boolean {
  if (!s.desktop) return s.documentVisible;
  return s.nativeFocused ?? (s.documentVisible && s.documentFocused);
}

export function computeVisible(s: ActivityInputs): boolean {
  if (!s.desktop) return s.documentVisible;
  return (s.nativeVisible ?? true) && s.documentVisible;
}

/** Visible and not minimised; unknown when neither could be read. */
export function nativeVisibleFrom(visible: boolean | undefined, minimized: boolean | undefined): boolean | undefined {
  if (visible === undefined && minimized === undefined) return undefined;
  return visible !== false && minimized !== true;
}

type Listener = (value: boolean) => void;

export interface VisibilityTracker {
  isAppActive(): boolean;
  isAppVisible(): boolean;
  subscribeAppActive(listener: Listener): () => void;
  subscribeAppVisible(listener: Listener): () => void;
}

export interface TrackerEnvironment {
  desktop: () => boolean;
  doc: Document;
  win: Window;
  loadNativeWindow: () => Promise<NativeWindow>;
}

async function settle<T>(read: () => Promise<T>): Promise<T | undefined> {
  try {
    return await read();
  } catch {
    return undefined;
  }
}

export function createVisibilityTracker(env: TrackerEnvironment): VisibilityTracker {
  let installed = false;
  let nativeFocused: boolean | undefined;
  let nativeVisible: boolean | undefined;
  const announced = { active: false, visible: false };
  const listeners = { active: new Set<Listener>(), visible: new Set<Listener>() };

  const inputs = (): ActivityInputs => ({
    desktop: env.desktop(),
    documentVisible: env.doc.visibilityState === 'visible',
    documentFocused: env.doc.hasFocus(),
    nativeFocused,
    nativeVisible,
  });

  const recompute = () => {
    const now = inputs();
    const next = { active: computeActive(now), visible: computeVisible(now) };
    for (const key of ['active', 'visible'] as const) {
      if (next[key] === announced[key]) continue;
      announced[key] = next[key];
      for (const listener of [...listeners[key]]) listener(next[key]);
    }
  };

  const installNative = async () => {
    let native: NativeWindow;
    try {
      native = await env.loadNativeWindow();
    } catch {
      return;
    }
    const refreshVisible = async () => {
      const [visible, minimized] = await Promise.all([settle(native.isVisible), settle(native.isMinimized)]);
      nativeVisible = nativeVisibleFrom(visible, minimized);
      recompute();
    };
    const focused = await settle(native.isFocused);
    // A focus event may have answered first; it is newer than this read.
    if (nativeFocused === undefined) nativeFocused = focused;
    await refreshVisible();
    void settle(() =>
      native.onFocusChanged((isFocused) => {
        nativeFocused = isFocused;
        recompute();
        void refreshVisible();
      }),
    );
    void settle(() => native.onResized(() => void refreshVisible()));
  };

  const install = () => {
    if (installed) return;
    installed = true;
    env.doc.addEventListener('visibilitychange', recompute);
    for (const name of ['focus', 'blur', 'pageshow', 'pagehide']) env.win.addEventListener(name, recompute);
    const now = inputs();
    announced.active = computeActive(now);
    announced.visible = computeVisible(now);
    if (env.desktop()) void installNative();
  };

  const subscribe = (key: 'active' | 'visible') => (listener: Listener) => {
    install();
    listeners[key].add(listener);
    listener(announced[key]);
    return () => {
      listeners[key].delete(listener);
    };
  };

  return {
    isAppActive: () => {
      install();
      return announced.active;
    },
    isAppVisible: () => {
      install();
      return announced.visible;
    },
    subscribeAppActive: subscribe('active'),
    subscribeAppVisible: subscribe('visible'),
  };
}

const tracker = createVisibilityTracker({
  desktop: isDesktopMode,
  get doc() {
    return document;
  },
  get win() {
    return window;
  },
  loadNativeWindow: async () => (await import('./nativeWindow')).nativeWindow,
});

export const isAppActive = tracker.isAppActive;
export const isAppVisible = tracker.isAppVisible;
export const subscribeAppActive = tracker.subscribeAppActive;
export const subscribeAppVisible = tracker.subscribeAppVisible;
