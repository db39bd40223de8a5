import { describe, expect, it, vi } from 'vitest';
import type { NativeWindow } from './nativeWindow';
import { computeActive, computeVisible, createVisibilityTracker, nativeVisibleFrom, type ActivityInputs } from './visibility';

describe('activity formulas', () => {
  const base = { documentVisible: true, documentFocused: true };
  it.each<[string, ActivityInputs, boolean, boolean]>([
    ['browser tab visible and unfocused', { desktop: false, documentVisible: true, documentFocused: false }, true, true],
    ['browser tab hidden', { desktop: false, documentVisible: false, documentFocused: true }, false, false],
    ['browser ignores native state', { desktop: false, ...base, nativeFocused: false, nativeVisible: false }, true, true],
    ['desktop, another application focused', { desktop: true, ...base, nativeFocused: false, nativeVisible: true }, false, true],
    ['desktop, native focus unknown: document focus decides', { desktop: true, ...base, documentFocused: false }, false, true],
    ['desktop, native focus unknown, document focused', { desktop: true, ...base }, true, true],
    ['desktop, native focus wins over the document', { desktop: true, ...base, documentFocused: false, nativeFocused: true }, true, true],
    ['desktop, minimised', { desktop: true, ...base, nativeFocused: false, nativeVisible: false }, false, false],
    ['desktop, document hidden', { desktop: true, ...base, documentVisible: false, nativeVisible: true }, false, false],
  ])('%s', (_, inputs, active, visible) => {
    expect(computeActive(inputs)).toBe(active);
    expect(computeVisible(inputs)).toBe(visible);
  });

  it.each([
    [undefined, undefined, undefined],
    [true, undefined, true],
    [undefined, false, true],
    [undefined, true, false],
    [false, undefined, false],
    [true, true, false],
    [true, false, true],
  ])('native visible %s, minimised %s → %s', (visible, minimized, expected) => {
    expect(nativeVisibleFrom(visible, minimized)).toBe(expected);
  });
});

function fakePage(visible = true, focused = true) {
  const doc = Object.assign(new EventTarget(), { visibilityState: visible ? 'visible' : 'hidden', focused });
  const documentLike = Object.assign(doc, { hasFocus: () => doc.focused }) as unknown as Document & { focused: boolean; visibilityState: string };
  const win = new EventTarget() as unknown as Window;
  return { doc: documentLike, win };
}

function fakeNative(state: { focused?: boolean | Error; visible?: boolean | Error; minimized?: boolean | Error }) {
  const focusHandlers: Array<(f: boolean) => void> = [];
  const resizeHandlers: Array<() => void> = [];
  const answer = (value: boolean | Error | undefined) => async () => {
    if (value instanceof Error || value === undefined) throw value ?? new Error('no answer');
    return value;
  };
  const native: NativeWindow = {
    isFocused: () => answer(state.focused)(),
    isVisible: () => answer(state.visible)(),
    isMinimized: () => answer(state.minimized)(),
    onFocusChanged: async (h) => {
      focusHandlers.push(h);
      return () => undefined;
    },
    onResized: async (h) => {
      resizeHandlers.push(h);
      return () => undefined;
    },
    unminimize: vi.fn(async () => undefined),
    show: vi.fn(async () => undefined),
    setFocus: vi.fn(async () => undefined),
  };
  return { native, focus: (f: boolean) => focusHandlers.forEach((h) => h(f)), resize: () => resizeHandlers.forEach((h) => h()) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('visibility tracker', () => {
  it('desktop: visible behind another application is visible but not active', async () => {
    const page = fakePage(true, true);
    const { native } = fakeNative({ focused: false, visible: true, minimized: false });
    const tracker = createVisibilityTracker({ desktop: () => true, ...page, loadNativeWindow: async () => native });
    const active = vi.fn();
    tracker.subscribeAppActive(active);
    await settle();
    expect(active.mock.calls).toEqual([[true], [false]]);
    expect(tracker.isAppVisible()).toBe(true);
  });

  it('desktop: before the shell answers, active follows the document focus', async () => {
    const page = fakePage(true, false);
    const tracker = createVisibilityTracker({ desktop: () => true, ...page, loadNativeWindow: () => new Promise(() => undefined) });
    expect(tracker.isAppActive()).toBe(false);
    page.doc.focused = true;
    page.win.dispatchEvent(new Event('focus'));
    expect(tracker.isAppActive()).toBe(true);
  });

  it('desktop: a failing shell leaves the native values unknown', async () => {
    const page = fakePage(true, true);
    const { native } = fakeNative({ focused: new Error('x'), visible: new Error('x'), minimized: new Error('x') });
    const tracker = createVisibilityTracker({ desktop: () => true, ...page, loadNativeWindow: async () => native });
    tracker.isAppActive();
    await settle();
    expect(tracker.isAppActive()).toBe(true);
    expect(tracker.isAppVisible()).toBe(true);
  });

  it('desktop: focus events and minimising update both values', async () => {
    const page = fakePage(true, true);
    const state = { focused: true as boolean, visible: true as boolean, minimized: false as boolean };
    const fake = fakeNative(state);
    const tracker = createVisibilityTracker({ desktop: () => true, ...page, loadNativeWindow: async () => fake.native });
    const visible = vi.fn();
    tracker.subscribeAppVisible(visible);
    await settle();
    state.minimized = true;
    fake.focus(false);
    expect(tracker.isAppActive()).toBe(false);
    await settle();
    expect(tracker.isAppVisible()).toBe(false);
    state.minimized = false;
    fake.resize();
    await settle();
    expect(visible.mock.calls).toEqual([[true], [false], [true]]);
  });

  it('browser: a visible unfocused tab is active; hiding it notifies once', () => {
    const page = fakePage(true, false);
    const loadNativeWindow = vi.fn();
    const tracker = createVisibilityTracker({ desktop: () => false, ...page, loadNativeWindow });
    const active = vi.fn();
    tracker.subscribeAppActive(active);
    page.doc.visibilityState = 'hidden';
    page.doc.dispatchEvent(new Event('visibilitychange'));
    page.win.dispatchEvent(new Event('blur'));
    expect(active.mock.calls).toEqual([[true], [false]]);
    expect(loadNativeWindow).not.toHaveBeenCalled();
  });

  it('a subscriber added while nothing changes is called exactly once', () => {
    const page = fakePage(true, true);
    const tracker = createVisibilityTracker({ desktop: () => false, ...page, loadNativeWindow: vi.fn() });
    tracker.isAppActive();
    const late = vi.fn();
    const stop = tracker.subscribeAppActive(late);
    page.win.dispatchEvent(new Event('focus'));
    page.win.dispatchEvent(new Event('pageshow'));
    expect(late).toHaveBeenCalledTimes(1);
    stop();
    page.doc.visibilityState = 'hidden';
    page.doc.dispatchEvent(new Event('visibilitychange'));
    expect(late).toHaveBeenCalledTimes(1);
  });
});
