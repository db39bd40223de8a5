import { describe, expect, it } from 'vitest';
import { deletedCopy, messageOf } from './message';

const base = { id: 'm1', authorId: 'a', authorUsername: 'ann', content: '', timestamp: '2026-01-01T00:00:00Z' };

describe('messageOf keeps what a message carries', () => {
  it('keeps the attachment list with sizes, previews, clips and sticker facts', () => {
    const message = messageOf({
      ...base,
      attachments: [
        { url: '/u/a.png', previewUrl: '/u/p/a.jpg', name: 'a.png', type: 'image/png', size: 12, meta: { width: 4, height: 2, extra: 1 } },
        { url: '/u/c.webm', name: 'circle-1.webm', type: 'video/webm', size: 9, meta: { previewVideoUrl: '/u/c.mp4', durationMs: 1500 } },
        { url: '/stickers/cat.webm', name: 'cat.webm', type: 'video/webm', size: 0, meta: { kind: 'sticker', stickerFormat: 'video', stickerEmoji: '🐱', stickerPackTitle: 'Cats' } },
        { name: 'no address' },
        'junk',
      ],
    });
    expect(message?.attachments).toEqual([
      { url: '/u/a.png', previewUrl: '/u/p/a.jpg', name: 'a.png', type: 'image/png', size: 12, meta: { width: 4, height: 2 } },
      { url: '/u/c.webm', name: 'circle-1.webm', type: 'video/webm', size: 9, meta: { durationMs: 1500, previewVideoUrl: '/u/c.mp4' } },
      { url: '/stickers/cat.webm', name: 'cat.webm', type: 'video/webm', size: 0, meta: { kind: 'sticker', stickerFormat: 'video', stickerEmoji: '🐱', stickerPackTitle: 'Cats' } },
    ]);
  });

  it.each([
    [{ width: 640, height: 480 }, { width: 640, height: 480 }],
    [{ width: '640', stickerFormat: 'spinning', kind: 7 }, undefined],
    [{ kind: 'sticker', stickerFormat: 'animated' }, { kind: 'sticker', stickerFormat: 'animated' }],
    ['not an object', undefined],
  ])('single attachment meta %j → %j', (raw, meta) => {
    expect(messageOf({ ...base, attachmentUrl: '/u/x', attachmentMeta: raw })?.attachmentMeta).toEqual(meta);
  });

  it('leaves an empty list out, and a deleted copy opens nothing', () => {
    expect(messageOf({ ...base, attachments: [] })).not.toHaveProperty('attachments');
    const message = messageOf({ ...base, attachmentUrl: '/u/x', attachments: [{ url: '/u/y' }] })!;
    const gone = deletedCopy(message);
    expect(gone.attachments).toBeUndefined();
    expect(gone.attachmentUrl).toBeUndefined();
  });
});
