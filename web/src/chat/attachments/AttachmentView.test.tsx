// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import type { Message } from '../../core/records/message';
import { renderInto, unmountRendered } from '../../core/testing/renderInto';
import { buildAttachmentEnvelope } from '../content/envelope';
import { AttachmentView } from './AttachmentView';
import type { OpenMediaRequest } from './types';

const message = (fields: Partial<Message>): Message => ({ id: 'm1', authorId: 'a', authorUsername: 'a', content: '', timestamp: '2026-01-01T00:00:00Z', reactions: [], ...fields });
const image = (n: number) => ({ url: `https://files.test/i${n}.png`, previewUrl: `https://files.test/p${n}.jpg`, name: `i${n}.png`, type: 'image/png', size: 2048 });
const flush = () => act(async () => { for (let i = 0; i < 20; i++) await Promise.resolve(); });

// Signed links answer from a stub service; a path listed in `hang` never answers.
let hang: Set<string>;
// Every observed view counts as being in view at once, unless a test holds the observers back.
let observed: Array<{ margin: string; fire: () => void }>;
let inView: boolean;
class InstantObserver {
  constructor(private readonly callback: IntersectionObserverCallback, private readonly options: IntersectionObserverInit = {}) {}
  observe(target: Element) {
    const fire = () => this.callback([{ isIntersecting: true, intersectionRatio: 1, target } as IntersectionObserverEntry], this as unknown as IntersectionObserver);
    observed.push({ margin: String(this.options.rootMargin), fire });
    if (inView) fire();
  }
  disconnect() {}
  unobserve() {}
}
beforeEach(() => {
  hang = new Set();
  observed = [];
  inView = true;
  vi.stubGlobal('IntersectionObserver', InstantObserver);
  sessionStorage.clear();
  vi.stubGlobal('fetch', vi.fn((url: string) => {
    const name = decodeURIComponent(String(url).split('/attachments/')[1]!.replace(/\/url$/, ''));
    if (hang.has(name)) return new Promise<Response>(() => undefined);
    return Promise.resolve(new Response(JSON.stringify({ url: `https://signed.test/${name}?md5=x&expires=9`, expiresAt: new Date(Date.now() + 3_600_000).toISOString() }), { status: 200 }));
  }));
});
afterEach(() => {
  unmountRendered();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('AttachmentView', () => {
  it('shows five images as four cells, the last marked +1, and opens the viewer over all five', () => {
    const opened: OpenMediaRequest[] = [];
    const content = buildAttachmentEnvelope('five', [1, 2, 3, 4, 5].map(image));
    const { container } = renderInto(<AttachmentView msg={message({ content })} onOpenMedia={(r) => opened.push(r)} />);
    const gallery = container.querySelector('[data-cells]')!;
    expect(gallery.getAttribute('data-cells')).toBe('4');
    const cells = gallery.querySelectorAll('button');
    expect(cells).toHaveLength(4);
    expect(cells[3]!.textContent).toContain('+1');
    expect(cells[0]!.querySelector('img')!.getAttribute('src')).toBe('https://files.test/p1.jpg');
    act(() => cells[2]!.click());
    expect(opened).toHaveLength(1);
    expect(opened[0]).toMatchObject({ initialIndex: 2, messageId: 'm1', kind: 'image', sizeLabel: '2.0 KB' });
    expect(opened[0]!.items!.map((i) => i.name)).toEqual(['i1.png', 'i2.png', 'i3.png', 'i4.png', 'i5.png']);
  });

  it('never replaces a GIF by its preview', () => {
    const gif = { url: 'https://files.test/a.gif', previewUrl: 'https://files.test/a.jpg', name: 'a.gif', type: 'image/gif', size: 10 };
    const { container } = renderInto(<AttachmentView msg={message({ content: buildAttachmentEnvelope('', [gif]) })} />);
    expect(container.querySelector('img')!.getAttribute('src')).toBe('https://files.test/a.gif');
  });

  it('shows the original once the preview has not resolved within 3.2 s', async () => {
    vi.useFakeTimers();
    hang.add('previews/p.jpg');
    const attachment = { url: '/uploads/attachments/o.png', previewUrl: '/uploads/attachments/previews/p.jpg', name: 'o.png', type: 'image/png', size: 10 };
    const { container } = renderInto(<AttachmentView msg={message({ content: buildAttachmentEnvelope('', [attachment]) })} />);
    await flush();
    expect(container.querySelector('img')).toBeNull();
    await act(async () => { vi.advanceTimersByTime(3199); });
    expect(container.querySelector('img')).toBeNull();
    await act(async () => { vi.advanceTimersByTime(1); });
    // The original's link is read on real time again (the answer's body is read through timers).
    vi.useRealTimers();
    await act(async () => { await new Promise((r) => setTimeout(r, 20)); });
    expect(container.querySelector('img')!.getAttribute('src')).toBe('https://signed.test/o.png?md5=x&expires=9');
  });

  it('steps from a failed preview to the original and reports the loaded medium', async () => {
    const ready = vi.fn();
    const { container } = renderInto(<AttachmentView msg={message({ content: buildAttachmentEnvelope('', [image(1)]) })} onMediaReady={ready} />);
    const img = () => container.querySelector('img')!;
    act(() => img().dispatchEvent(new Event('error')));
    expect(img().getAttribute('src')).toBe('https://files.test/i1.png');
    act(() => img().dispatchEvent(new Event('load')));
    expect(ready).toHaveBeenCalledTimes(1);
  });

  it('leaves an address from content that is not http(s) inert', () => {
    const hostile = { url: 'javascript:alert(1)', name: 'x.png', type: 'image/png', size: 1 };
    const { container } = renderInto(<AttachmentView msg={message({ attachmentUrl: hostile.url, attachmentName: hostile.name, attachmentType: hostile.type })} />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.innerHTML).not.toContain('javascript:');
  });

  it('loads a view only once it comes within the loading margin', async () => {
    inView = false;
    const msg = message({ attachmentUrl: '/uploads/attachments/a.png', attachmentName: 'a.png', attachmentType: 'image/png' });
    const { container } = renderInto(<AttachmentView msg={msg} attachmentRootMargin="96px 0px" cdnWarmupRootMargin="480px 0px" />);
    expect(observed.map((o) => o.margin)).toEqual(['96px 0px', '480px 0px']);
    expect(fetch).not.toHaveBeenCalled();
    act(() => observed[0]!.fire());
    await flush();
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(container.querySelector('img')!.getAttribute('src')).toBe('https://signed.test/a.png?md5=x&expires=9');
  });

  it('signs the links ahead within the warm-up margin but shows nothing until near', async () => {
    inView = false;
    const msg = message({ attachmentUrl: '/uploads/attachments/warm.png', attachmentPreviewUrl: '/uploads/attachments/previews/warm.jpg', attachmentName: 'warm.png', attachmentType: 'image/png' });
    const { container } = renderInto(<AttachmentView msg={msg} />);
    act(() => observed[1]!.fire());
    await flush();
    expect(vi.mocked(fetch).mock.calls.map(([url]) => String(url).split('/api/')[1]).sort()).toEqual(['attachments/previews/warm.jpg/url', 'attachments/warm.png/url']);
    expect(container.querySelector('img')).toBeNull();
  });

  it('waits for the timeline before loading a row it reports as far away', () => {
    const far = { near: false, warm: false, autoplay: false, playback: false };
    const view = renderInto(<AttachmentView msg={message({ attachmentUrl: '/uploads/attachments/far.png', attachmentName: 'a.png', attachmentType: 'image/png' })} virtualVisibility={far} />);
    expect(fetch).not.toHaveBeenCalled();
    view.render(<AttachmentView msg={message({ attachmentUrl: '/uploads/attachments/far.png', attachmentName: 'a.png', attachmentType: 'image/png' })} virtualVisibility={{ ...far, near: true }} />);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('downloads a file with progress through a fresh signed link, never with the session token', async () => {
    const clicks: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(`${this.download}|${this.href.slice(0, 5)}`);
    });
    let release!: () => void;
    const gate = new Promise<void>((r) => { release = r; });
    const fetchFile = vi.fn(async () => new Response(new ReadableStream({
      async start(c) {
        c.enqueue(new Uint8Array(50));
        await gate;
        c.enqueue(new Uint8Array(50));
        c.close();
      },
    }), { status: 200, headers: { 'Content-Length': '100' } }));
    const signing = vi.mocked(fetch);
    vi.stubGlobal('fetch', vi.fn((url: string, init?: RequestInit) => (String(url).startsWith('https://signed.test/') ? fetchFile() : signing(url, init))));
    const { container } = renderInto(<AttachmentView msg={message({ attachmentUrl: '/uploads/attachments/r.pdf', attachmentName: 'r.pdf', attachmentType: 'application/pdf', attachmentSize: 100 })} />);
    const tile = container.querySelector('button')!;
    expect(tile.textContent).toContain('PDF');
    await act(async () => { tile.click(); await new Promise((r) => setTimeout(r, 0)); });
    expect(tile.textContent).toMatch(/50\s*%/u);
    await act(async () => { release(); await new Promise((r) => setTimeout(r, 0)); });
    expect(clicks).toEqual(['r.pdf|blob:']);
    expect(tile.textContent).not.toMatch(/%/u);
  });
});
