// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { downloadAttachment } from './FileTile';

let clicks: Array<{ href: string; target: string; download: string }>;
beforeEach(() => {
  clicks = [];
  sessionStorage.clear();
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicks.push({ href: this.href, target: this.target, download: this.download });
  });
  vi.stubGlobal('fetch', vi.fn(async (url: string) => (String(url).includes('/api/attachments/')
    ? new Response(JSON.stringify({ url: 'https://signed.test/f.bin?md5=a&expires=9', expiresAt: new Date(Date.now() + 3_600_000).toISOString() }), { status: 200 })
    : new Response('bytes', { status: 200 }))));
});
afterEach(() => {
  delete (window as { __QUORVALE_IPC__?: unknown }).__QUORVALE_IPC__;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('downloadAttachment', () => {
  const small = { url: '/uploads/attachments/f.bin', name: 'f.bin', type: 'application/octet-stream', size: 5 };

  it.each([
    ['a small file is saved in the page', small, false, [{ href: 'blob:', target: '', download: 'f.bin' }]],
    ['a file above 96 MiB goes by its link in a new tab', { ...small, size: 100_663_297 }, false, [{ href: 'https://signed.test/f.bin?md5=a&expires=9&download=1', target: '_blank', download: 'f.bin' }]],
    ['an unknown size goes by its link', { ...small, size: 0 }, false, [{ href: 'https://signed.test/f.bin?md5=a&expires=9&download=1', target: '_blank', download: 'f.bin' }]],
    ['the desktop app saves a small file in the page too, for its download folder', small, true, [{ href: 'blob:', target: '', download: 'f.bin' }]],
    ['the desktop app hands a file above 96 MiB to its link opener', { ...small, size: 100_663_297 }, true, [{ href: 'https://signed.test/f.bin?md5=a&expires=9&download=1', target: '_blank', download: 'f.bin' }]],
  ])('%s', async (_name, attachment, desktop, expected) => {
    if (desktop) (window as { __QUORVALE_IPC__?: unknown }).__QUORVALE_IPC__ = { invoke: async () => null };
    await downloadAttachment(attachment, false, () => undefined);
    expect(clicks.map((c) => ({ ...c, href: c.href.startsWith('blob:') ? 'blob:' : c.href }))).toEqual(expected);
  });

  it('falls back to the link when saving in the page fails', async () => {
    vi.stubGlobal('fetch', vi.fn(async (url: string) => (String(url).includes('/api/attachments/')
      ? new Response(JSON.stringify({ url: 'https://signed.test/g.bin', expiresAt: new Date(Date.now() + 3_600_000).toISOString() }), { status: 200 })
      : new Response('', { status: 500 }))));
    await downloadAttachment({ ...small, url: '/uploads/attachments/g.bin' }, false, () => undefined);
    expect(clicks).toEqual([{ href: 'https://signed.test/g.bin?download=1', target: '_blank', download: 'f.bin' }]);
  });
});
