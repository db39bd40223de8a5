// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderInto, unmountRendered } from '../../core/testing/renderInto';
import { Lightbox, type LightboxItem } from './Lightbox';

const items = (n: number): LightboxItem[] => Array.from({ length: n }, (_, i) => ({ src: `https://files.test/${i}.png`, kind: 'image', name: `${i}.png` }));
const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]')!;
const shownSrc = () => dialog().querySelector('img[alt]:not([aria-hidden])')!.getAttribute('src');
const key = (k: string) => act(() => { window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true })); });
const byLabel = (label: string) => document.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`);

beforeEach(() => sessionStorage.clear());
afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('Lightbox', () => {
  it('pages with the arrows, wrapping at both ends, and closes on Escape', () => {
    const onClose = vi.fn();
    renderInto(<Lightbox items={items(3)} initialIndex={2} onClose={onClose} />);
    expect(dialog().textContent).toContain('3 из 3');
    key('ArrowRight');
    expect(shownSrc()).toBe('https://files.test/0.png');
    key('ArrowLeft');
    expect(shownSrc()).toBe('https://files.test/2.png');
    key('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([[5, true], [7, false]])('with %i items shows dots: %s, and always the counter', (n, dots) => {
    renderInto(<Lightbox items={items(n)} onClose={() => undefined} />);
    expect(dialog().textContent).toContain(`1 из ${n}`);
    expect(dialog().querySelectorAll('[class*="dots"] > span').length).toBe(dots ? n : 0);
  });

  it('zooms by key and wheel within 1 to 5, shows the zoom for 1.2 s and hides the chrome meanwhile', () => {
    vi.useFakeTimers();
    renderInto(<Lightbox src="https://files.test/a.png" kind="image" name="a.png" sizeLabel="1.0 KB" onClose={() => undefined} />);
    expect(byLabel('Закрыть')).not.toBeNull();
    key('+');
    expect(dialog().textContent).toContain('140%');
    expect(byLabel('Закрыть')).toBeNull();
    for (let i = 0; i < 12; i++) key('=');
    expect(dialog().querySelector('[role="status"]')!.textContent).toBe('500%');
    act(() => { dialog().querySelector('img[alt="a.png"]')!.dispatchEvent(new WheelEvent('wheel', { deltaY: 100, bubbles: true })); });
    expect(dialog().querySelector('[role="status"]')!.textContent).toBe('470%');
    act(() => { vi.advanceTimersByTime(1200); });
    expect(dialog().querySelector('[role="status"]')).toBeNull();
    key('0');
    expect(byLabel('Закрыть')).not.toBeNull();
    expect(dialog().textContent).toContain('a.png');
    expect(dialog().textContent).toContain('1.0 KB');
  });

  it.each([[90, true], [80, false]])('a downward swipe of %i px closes: %s', (dy, closes) => {
    const onClose = vi.fn();
    renderInto(<Lightbox items={items(2)} onClose={onClose} />);
    const at = (y: number) => ({ clientX: 100, clientY: y, identifier: 0, target: dialog() }) as unknown as Touch;
    act(() => {
      dialog().dispatchEvent(new TouchEvent('touchstart', { bubbles: true, touches: [at(100)], changedTouches: [at(100)] }));
      dialog().dispatchEvent(new TouchEvent('touchmove', { bubbles: true, cancelable: true, touches: [at(100 + dy)], changedTouches: [at(100 + dy)] }));
      dialog().dispatchEvent(new TouchEvent('touchend', { bubbles: true, touches: [], changedTouches: [at(100 + dy)] }));
    });
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it('closes the menu first on a backdrop click, then the viewer', () => {
    const onClose = vi.fn();
    renderInto(<Lightbox items={items(2)} onClose={onClose} />);
    act(() => byLabel('Ещё')!.click());
    expect(document.querySelector('[role="menu"]')).not.toBeNull();
    act(() => dialog().click());
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    act(() => dialog().click());
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('copies and opens a freshly signed link of an upload, never the token-carrying address', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ url: 'https://signed.test/x.png?md5=a&expires=9', expiresAt: new Date(Date.now() + 3_600_000).toISOString() }), { status: 200 })));
    const copied: string[] = [];
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (text: string) => { copied.push(text); } } });
    const opened: Array<[string, string]> = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) { opened.push([this.href, this.target]); });
    renderInto(<Lightbox src="/uploads/attachments/x.png?token=secret" kind="image" name="x.png" onClose={() => undefined} />);
    const choose = async (text: string) => {
      act(() => byLabel('Ещё')!.click());
      const entry = [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((b) => b.textContent === text)!;
      await act(async () => { entry.click(); await new Promise((r) => setTimeout(r, 0)); });
    };
    await choose('Копировать ссылку');
    await choose('Открыть оригинал');
    expect(copied).toEqual(['https://signed.test/x.png?md5=a&expires=9']);
    expect(opened).toEqual([['https://signed.test/x.png?md5=a&expires=9', '_blank']]);
  });

  it('keeps the page from scrolling while open', () => {
    const view = renderInto(<Lightbox items={items(1)} onClose={() => undefined} />);
    expect(document.body.style.overflow).toBe('hidden');
    view.unmount();
    expect(document.body.style.overflow).toBe('');
  });
});
