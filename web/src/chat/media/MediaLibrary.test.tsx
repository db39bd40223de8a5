// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import i18next from 'i18next';
import type { Message } from '../../core/records/message';
import { renderInto, unmountRendered } from '../../core/testing/renderInto';
import { MediaLibrary, type MediaLibraryProps } from './MediaLibrary';

const msg = (id: string, day: number, fields: Partial<Message> = {}): Message => ({ id, authorId: 'a', authorUsername: 'ann', content: '', timestamp: `2026-01-${String(day).padStart(2, '0')}T10:00:00Z`, reactions: [], ...fields });
const pdf = (id: string, day: number) => msg(id, day, { attachmentUrl: `https://files.test/${id}.pdf`, attachmentName: `${id}.pdf`, attachmentType: 'application/pdf', attachmentSize: 2048 });
const image = (id: string, day: number) => msg(id, day, { attachmentUrl: `https://files.test/${id}.png`, attachmentName: `${id}.png`, attachmentType: 'image/png' });

// The sentinel is reported in view on demand.
let sentinels: Array<(visible: boolean) => void>;
class ManualObserver {
  constructor(private readonly callback: IntersectionObserverCallback, private readonly options: IntersectionObserverInit = {}) {}
  observe(target: Element) {
    const report = (visible: boolean) => this.callback([{ isIntersecting: visible, target } as IntersectionObserverEntry], this as unknown as IntersectionObserver);
    if (this.options.rootMargin === '260px 0px') sentinels.push(report);
    else report(true);
  }
  disconnect() {}
  unobserve() {}
}
beforeEach(async () => {
  sentinels = [];
  vi.stubGlobal('IntersectionObserver', ManualObserver);
  await i18next.changeLanguage('en');
});
afterEach(() => {
  unmountRendered();
  vi.unstubAllGlobals();
});

const settle = () => act(async () => { for (let i = 0; i < 10; i++) await Promise.resolve(); });
const selectedTab = () => document.querySelector('[role="tab"][aria-selected="true"]')!.textContent;

function mount(props: Partial<MediaLibraryProps>) {
  return renderInto(<MediaLibrary messages={[]} onOpenMedia={() => undefined} onClose={() => undefined} {...props} />);
}

describe('MediaLibrary', () => {
  it('opens on the files tab for a channel of PDFs and counts every tab', () => {
    const { container } = mount({ messages: [pdf('p1', 1), pdf('p2', 2), pdf('p3', 3)] });
    expect(selectedTab()).toBe('Files 3');
    expect([...container.querySelectorAll('[role="tab"]')].map((t) => t.textContent)).toEqual(['Media 0', 'Voice 0', 'Audio 0', 'Files 3', 'Links 0']);
    expect(container.textContent).toContain('January');
    expect(container.textContent).toContain('2.0 KB · January 3, 2026');
  });

  it('moves to the first tab with entries until the member chooses one', () => {
    const view = mount({ messages: [] });
    expect(selectedTab()).toBe('Media 0');
    expect(view.container.textContent).toContain('Nothing here yet');
    view.render(<MediaLibrary messages={[pdf('p1', 1)]} onOpenMedia={() => undefined} onClose={() => undefined} />);
    expect(selectedTab()).toBe('Files 1');
    act(() => [...view.container.querySelectorAll<HTMLButtonElement>('[role="tab"]')][4]!.click());
    view.render(<MediaLibrary messages={[pdf('p1', 1), image('i1', 2)]} onOpenMedia={() => undefined} onClose={() => undefined} />);
    expect(selectedTab()).toBe('Links 0');
  });

  it('pages older history while the tab is empty, merging pages and asking from the oldest held message', async () => {
    const asked: string[] = [];
    const pages: Record<string, { messages: Message[]; hasMore: boolean }> = {
      t5: { messages: [msg('t4', 4, { content: 'no files here' })], hasMore: true },
      t4: { messages: [pdf('p2', 2)], hasMore: false },
    };
    const onLoadMore = vi.fn(async (oldest: string) => {
      asked.push(oldest);
      return pages[oldest]!;
    });
    const { container } = mount({ messages: [msg('t5', 5, { content: 'hello' })], hasMore: true, onLoadMore, initialTab: 'file' });
    await settle();
    expect(asked).toEqual(['t5', 't4']);
    expect(container.textContent).toContain('p2.pdf');
    expect(container.textContent).not.toContain('Searching history');
  });

  it('stops after three failed loads in a row', async () => {
    const onLoadMore = vi.fn(async () => { throw new Error('offline'); });
    const { container } = mount({ messages: [msg('t5', 5)], hasMore: true, onLoadMore });
    await settle();
    expect(onLoadMore).toHaveBeenCalledTimes(3);
    expect(container.textContent).toContain('Searching history for attachments…');
    act(() => sentinels.at(-1)!(true));
    await settle();
    expect(onLoadMore).toHaveBeenCalledTimes(3);
  });

  it('loads the next page when the sentinel comes into view, not while the caller is loading', async () => {
    const onLoadMore = vi.fn(async () => ({ messages: [image('i0', 1)], hasMore: false }));
    const props = { messages: [image('i2', 2)], hasMore: true, onLoadMore, onOpenMedia: () => undefined, onClose: () => undefined };
    const view = renderInto(<MediaLibrary {...props} loadingMore />);
    act(() => sentinels.at(-1)!(true));
    await settle();
    expect(onLoadMore).not.toHaveBeenCalled();
    view.render(<MediaLibrary {...props} loadingMore={false} />);
    await settle();
    expect(onLoadMore).toHaveBeenCalledWith('i2');
    expect(view.container.querySelectorAll('[data-kind="image"]')).toHaveLength(2);
  });

  it('closes itself and opens the viewer from a tile; Escape closes', () => {
    const onOpenMedia = vi.fn();
    const onClose = vi.fn();
    const { container } = mount({ messages: [image('i1', 1)], onOpenMedia, onClose });
    act(() => container.querySelector<HTMLButtonElement>('[data-kind="image"]')!.click());
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onOpenMedia).toHaveBeenCalledWith(expect.objectContaining({ src: 'https://files.test/i1.png', kind: 'image', messageId: 'i1' }));
    act(() => { window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('links open in a new tab without a referrer, and only http(s) ones are links at all', () => {
    const { container } = mount({ messages: [msg('l1', 1, { content: 'read https://www.example.com/doc.' })], initialTab: 'link' });
    const link = container.querySelector('a')!;
    expect([link.getAttribute('href'), link.target, link.rel]).toEqual(['https://www.example.com/doc', '_blank', 'noopener noreferrer']);
    expect(link.textContent).toContain('example.com · January 1, 2026');
  });
});
