import { describe, expect, it } from 'vitest';
import { buildAttachmentEnvelope, parseAttachmentEnvelope } from './envelope';

describe('attachment envelope', () => {
  it('writes its keys in order and reads back what it wrote', () => {
    const text = buildAttachmentEnvelope('three files', [
      { url: '/uploads/attachments/a.png', previewUrl: '/uploads/attachments/previews/a.jpg', name: 'a.png', type: 'image/png', size: 10, meta: { width: 4, height: 2 } },
      { url: '/uploads/attachments/b.txt', name: 'b.txt', type: 'text/plain', size: 3 },
    ]);
    expect(Object.keys(JSON.parse(text) as object)).toEqual(['quorvale', 'text', 'attachments']);
    expect(parseAttachmentEnvelope(text)?.attachments.map((a) => a.name)).toEqual(['a.png', 'b.txt']);
  });

  it.each([
    ['plain words'],
    ['{"quorvale":"attachments:v2","text":"","attachments":[{"url":"u","name":"n","type":"t","size":1}]}'],
    ['{"quorvale":"attachments:v1","text":"","attachments":[{"url":"u","name":"n","type":"t"}]}'],
    ['{"quorvale":"attachments:v1",'],
  ])('is not an envelope: %s', (content) => expect(parseAttachmentEnvelope(content)).toBeNull());
});

describe('envelope preview', async () => {
  const { envelopePreviewText, buildAttachmentEnvelope } = await import('./envelope');
  it.each([
    [buildAttachmentEnvelope('look', [{ url: 'u', name: 'a.png', type: 'image/png', size: 1 }]), 'look'],
    [buildAttachmentEnvelope('  ', [{ url: 'u', name: 'a.png', type: 'image/png', size: 1 }, { url: 'v', name: 'b.txt', type: 'text/plain', size: 2 }]), 'a.png, b.txt'],
    ['plain', null],
  ])('%s → %j', (content, text) => expect(envelopePreviewText(content)).toBe(text));
});
