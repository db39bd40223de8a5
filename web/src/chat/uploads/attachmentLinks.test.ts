import { afterEach, describe, expect, it, vi } from 'vitest';
import { attachmentUploadPath, cachedAttachmentUrl, resolveAttachmentUrl } from './attachmentLinks';

describe('attachmentUploadPath', () => {
  it.each([
    ['/uploads/attachments/a.png', '/uploads/attachments/a.png'],
    ['  /uploads/attachments/previews/a.jpg ', '/uploads/attachments/previews/a.jpg'],
    ['uploads/attachments/a.png?x=1#f', '/uploads/attachments/a.png'],
    ['https://elsewhere.test/uploads/attachments/a.png?sig=1', '/uploads/attachments/a.png'],
    ['/uploads/attachments/dir/a.png', ''],
    ['/uploads/avatars/a.png', ''],
    ['/uploads/attachments/', ''],
    ['/stickers/pack/1.webp', ''],
  ])('%j → %j', (reference, path) => expect(attachmentUploadPath(reference)).toBe(path));
});

describe('signed links', () => {
  afterEach(() => sessionStorage.clear());

  it('shares one request between concurrent askers and caches the answer', async () => {
    const expiresAt = new Date(Date.now() + 10 * 60_000).toISOString();
    const fetch = vi.fn(async () => new Response(JSON.stringify({ url: 'https://cdn.test/signed/a', expiresAt }), { status: 200 }));
    vi.stubGlobal('fetch', fetch);
    const [a, b] = await Promise.all([resolveAttachmentUrl('/uploads/attachments/share.png'), resolveAttachmentUrl('uploads/attachments/share.png')]);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(String((fetch.mock.calls[0] as unknown[])[0])).toMatch(/\/api\/attachments\/share\.png\/url$/);
    expect(a).toEqual(b);
    expect(cachedAttachmentUrl('/uploads/attachments/share.png')).toBe('https://cdn.test/signed/a');
  });

  it('does not use a link that expires within 30 s, and asks again', async () => {
    const fetch = vi.fn(async () => new Response(JSON.stringify({ url: 'https://cdn.test/s', expiresAt: new Date(Date.now() + 20_000).toISOString() }), { status: 200 }));
    vi.stubGlobal('fetch', fetch);
    await resolveAttachmentUrl('/uploads/attachments/previews/short.jpg');
    expect(String((fetch.mock.calls[0] as unknown[])[0])).toMatch(/\/api\/attachments\/previews\/short\.jpg\/url$/);
    expect(cachedAttachmentUrl('/uploads/attachments/previews/short.jpg')).toBeNull();
    await resolveAttachmentUrl('/uploads/attachments/previews/short.jpg');
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it('fails with the status when the service refuses', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 403 })));
    await expect(resolveAttachmentUrl('/uploads/attachments/no.png')).rejects.toMatchObject({ status: 403 });
  });

  it('a reference that is not an upload resolves to itself without a request', async () => {
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    expect(await resolveAttachmentUrl('https://example.test/a.png')).toEqual({ url: 'https://example.test/a.png', expiresAt: null });
    expect(fetch).not.toHaveBeenCalled();
  });
});
