import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { APP_NOTIFICATION_CLOSE_EVENT, APP_NOTIFICATION_EVENT, NOTIFICATION_OPEN_EVENT, takePendingNotificationOpen } from '../activity/notifications';
import { renderInto, unmountRendered, type Rendered } from '../testing/renderInto';
import { toast } from './toastBridge';
import { ToastProvider, useToast } from './ToastProvider';
import type { ShowToast } from './toastBridge';

let container: HTMLElement;
let view: Rendered;
let show: ShowToast = () => undefined;

function Grab() {
  show = useToast().showToast;
  return null;
}

function mount() {
  view = renderInto(<ToastProvider><Grab /></ToastProvider>);
  container = view.container;
}

const cards = () =>
  [...container.querySelectorAll('[data-kind]')].map((c) => `${c.getAttribute('data-kind')}:${c.textContent}`);

function banner(detail: Record<string, unknown>) {
  act(() => {
    window.dispatchEvent(new CustomEvent(APP_NOTIFICATION_EVENT, { detail }));
  });
}

function advance(ms: number) {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  mount();
});

afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
});

describe('toasts', () => {
  it('a second toast replaces the first and lives 3200 ms from its own call', () => {
    act(() => show('Saved', 'success'));
    advance(1000);
    act(() => show('Copied'));
    expect(cards()).toEqual(['toast:Copied']);
    advance(3199);
    expect(cards()).toEqual(['toast:Copied']);
    advance(1);
    expect(cards()).toEqual([]);
  });

  it('a click removes a toast; the module bridge reaches the mounted provider', () => {
    act(() => toast('From the gateway', 'error'));
    expect(container.querySelector('[data-type="error"]')?.textContent).toBe('From the gateway');
    act(() => (container.querySelector('[data-kind]') as HTMLElement).click());
    expect(cards()).toEqual([]);
  });

  it('outside a provider showToast does nothing, and so does the bridge once it unmounted', () => {
    view.unmount();
    expect(() => toast('nobody listens')).not.toThrow();
    const outside = renderInto(<Grab />, { attach: false });
    expect(() => show('x')).not.toThrow();
    outside.unmount();
  });
});

describe('banners', () => {
  it('four banners with different tags leave the newest three, a toast among them counts', () => {
    act(() => show('Saved'));
    banner({ title: 'A', tag: 'a' });
    banner({ title: 'B', tag: 'b' });
    expect(cards()).toEqual(['notification:B', 'notification:A', 'toast:Saved']);
    banner({ title: 'C', tag: 'c' });
    banner({ title: 'D', tag: 'd' });
    expect(cards()).toEqual(['notification:D', 'notification:C', 'notification:B']);
  });

  it('a banner replaces the cards of its tag and leaves after 6200 ms', () => {
    banner({ title: 'Anna', body: 'first', tag: 'dm:1' });
    advance(3000);
    banner({ title: 'Anna', body: 'second', tag: 'dm:1' });
    expect(cards()).toEqual(['notification:Annasecond']);
    advance(6199);
    expect(cards()).toHaveLength(1);
    advance(1);
    expect(cards()).toEqual([]);
  });

  it('a banner that requires interaction stays until closed by its tag', () => {
    banner({ title: 'Incoming call', type: 'call', tag: 'call:1', requireInteraction: true });
    banner({ title: 'Other', tag: 'x' });
    advance(60_000);
    expect(cards()).toEqual(['notification:Incoming call']);
    expect(container.querySelector('[data-type="success"]')).not.toBeNull();
    act(() => {
      window.dispatchEvent(new CustomEvent(APP_NOTIFICATION_CLOSE_EVENT, { detail: { tag: 'call:1' } }));
    });
    expect(cards()).toEqual([]);
  });

  it('a banner without a title shows nothing', () => {
    banner({ body: 'no title', tag: 'x' });
    banner({ title: '', body: 'empty title' });
    expect(cards()).toEqual([]);
  });

  it('clicking a banner removes its tag and opens where it leads', () => {
    banner({ title: 'Anna', body: 'hi', tag: 'dm:1', url: '/dm/1', type: 'dm', data: { id: 'm1' }, requireInteraction: true });
    const opened: unknown[] = [];
    const onOpen = (e: Event) => opened.push((e as CustomEvent).detail);
    window.addEventListener(NOTIFICATION_OPEN_EVENT, onOpen);
    act(() => (container.querySelector('[data-kind="notification"]') as HTMLElement).click());
    window.removeEventListener(NOTIFICATION_OPEN_EVENT, onOpen);
    const open = { url: '/dm/1', notificationType: 'dm', tag: 'dm:1', data: { id: 'm1' } };
    expect(opened).toEqual([open]);
    expect(takePendingNotificationOpen()).toEqual(open);
    expect(cards()).toEqual([]);
  });

  it('unmounting cancels every timer', () => {
    banner({ title: 'A', tag: 'a' });
    act(() => show('Saved'));
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
