// @vitest-environment happy-dom
// The bottom pin: one pin after the paint and one when the hold ends, unless the member scrolls.

import { act, useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered, type Rendered } from '../../core/testing/renderInto';
import { LEAVE_SETTLE_MS, useBottomPin, type BottomPin } from './useBottomPin';

let container: HTMLElement;
let view: Rendered;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
  view = renderInto();
  container = view.container;
});
afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
});

/** A scroller whose pins are counted, and the hook's handle. */
function mount(onLeaveSettled?: () => void): { pins: () => number; scroller: HTMLDivElement; pin: BottomPin } {
  let handle: BottomPin | null = null;
  function Host() {
    const ref = useRef<HTMLDivElement>(null);
    const atBottom = useRef(true);
    handle = useBottomPin({ scrollRootRef: ref, atBottomRef: atBottom, onLeaveSettled });
    return <div ref={ref} data-testid="scroller" />;
  }
  view.render(<Host />);
  // The effect that listens for the member's scrolling runs once the scroller is known.
  view.render(<Host />);
  const scroller = container.querySelector<HTMLDivElement>('[data-testid="scroller"]')!;
  const scrollTo = vi.fn();
  scroller.scrollTo = scrollTo as unknown as typeof scroller.scrollTo;
  return { pins: () => scrollTo.mock.calls.length, scroller, pin: handle! };
}

describe('bottom pin with a hold', () => {
  it('pins after the paint and once more when the hold ends, with the anchoring off meanwhile', () => {
    const { pins, scroller, pin } = mount();
    act(() => pin.scrollToBottomAfterPaint('auto', 700));
    expect(pins()).toBe(0);
    expect(scroller.style.overflowAnchor).toBe('none');
    act(() => vi.advanceTimersByTime(20));
    expect(pins()).toBe(1);
    // Asked again during the hold: only the hold grows.
    act(() => pin.scrollToBottomAfterPaint('auto', 700));
    act(() => vi.advanceTimersByTime(100));
    expect(pins()).toBe(1);
    act(() => vi.advanceTimersByTime(700));
    expect(pins()).toBe(2);
    expect(scroller.style.overflowAnchor).toBe('');
  });

  it.each([
    ['a wheel', (el: HTMLElement) => el.dispatchEvent(new WheelEvent('wheel', { deltaY: -120 }))],
    ['a touch move', (el: HTMLElement) => el.dispatchEvent(new Event('touchmove'))],
    ['Page Up', (el: HTMLElement) => el.dispatchEvent(new KeyboardEvent('keydown', { key: 'PageUp', bubbles: true }))],
  ])('%s of the member ends the hold: no pin comes after it', (_, scroll) => {
    const { pins, scroller, pin } = mount();
    act(() => pin.scrollToBottomAfterPaint('auto', 700));
    act(() => vi.advanceTimersByTime(20));
    expect(pins()).toBe(1);
    act(() => scroll(scroller));
    expect(scroller.style.overflowAnchor).toBe('');
    act(() => vi.advanceTimersByTime(2000));
    expect(pins()).toBe(1);
  });

  it('a member scrolling before the first pin keeps it from happening at all', () => {
    const { pins, scroller, pin } = mount();
    act(() => pin.scrollToBottomAfterPaint('auto', 700));
    act(() => scroller.dispatchEvent(new WheelEvent('wheel', { deltaY: -120 })));
    act(() => vi.advanceTimersByTime(2000));
    expect(pins()).toBe(0);
  });

  it('following pins after each paint during a hold, where the plain request only extends it', () => {
    const { pins, pin } = mount();
    act(() => pin.followToBottom('auto', 360));
    act(() => vi.advanceTimersByTime(20));
    act(() => pin.followToBottom('auto', 360));
    act(() => vi.advanceTimersByTime(20));
    expect(pins()).toBe(2);
  });

  it('a move up leaves the end until its scroll events stop, and a pin to the end ends that at once', () => {
    const settled = vi.fn();
    const { scroller, pin } = mount(settled);
    Object.defineProperty(scroller, 'scrollTop', { value: 900, configurable: true });
    act(() => scroller.dispatchEvent(new WheelEvent('wheel', { deltaY: -120 })));
    expect(pin.leaving()).toBe(true);
    // Its scroll is still arriving, a frame at a time.
    for (let i = 0; i < 5; i++) {
      act(() => vi.advanceTimersByTime(150));
      pin.noteScroll();
    }
    expect([pin.leaving(), settled.mock.calls.length]).toEqual([true, 0]);
    act(() => vi.advanceTimersByTime(LEAVE_SETTLE_MS));
    expect([pin.leaving(), settled.mock.calls.length]).toEqual([false, 1]);

    act(() => scroller.dispatchEvent(new WheelEvent('wheel', { deltaY: -120 })));
    act(() => pin.scrollToBottom('auto'));
    expect(pin.leaving()).toBe(false);
    act(() => vi.advanceTimersByTime(1000));
    expect(settled).toHaveBeenCalledTimes(1);
  });
});
