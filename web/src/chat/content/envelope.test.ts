import { describe, expect, it } from 'vitest';
import type { Message } from '../../core/records/message';
import { buildAttachmentEnvelope, envelopePreviewText, messageAttachments, parseAttachmentEnvelope } from './envelope';

const msg = (fields: Partial<Message>): Message => ({ id: 'm', authorId: 'a', authorUsername: 'a', content: '', timestamp: '', reactions: [], ...fields });

describe('attachment envelope', () => {
  it('writes the wire keys in order, the optional ones only when present', () => {
    const text = buildAttachmentEnvelope('two', [
      { meta: { width: 4 }, size: 10, type: 'image/png', name: 'a.png', previewUrl: '/p.jpg', url: '/a.png' },
      { size: 3, type: 'text/plain', name: 'b.txt', url: '/b.txt' },
    ]);
    const raw = JSON.parse(text) as { attachments: object[] };
    expect(Object.keys(raw)).toEqual(['quorvale', 'text', 'attachments']);
    expect(raw.attachments.map((a) => Object.keys(a))).toEqual([['url', 'previewUrl', 'name', 'type', 'size', 'meta'], ['url', 'name', 'type', 'size']]);
    expect(parseAttachmentEnvelope(text)?.attachments.map((a) => a.name)).toEqual(['a.png', 'b.txt']);
  });

  const entry = '{"url":"u","name":"n","type":"t","size":1}';
  it.each([
    ['plain words', null],
    ['  {"quorvale":"attachments:v1","attachments":[' + entry + ']}', ''],
    ['{"quorvale":"attachments:v1","text":7,"attachments":[' + entry + ',{"url":"u","name":"n","type":"t","size":"1"},null,[1]]}', ''],
    ['{"quorvale":"attachments:v2","text":"","attachments":[' + entry + ']}', null],
    ['{"quorvale":"attachments:v1","text":"","attachments":{}}', null],
    ['{"quorvale":"attachments:v1","text":"x","attachments":[{"url":"u","name":"n","type":"t"}]}', null],
    ['{"quorvale":"attachments:v1",', null],
    ['["quorvale"]', null],
  ])('%s → text %j', (content, text) => {
    const parsed = parseAttachmentEnvelope(content);
    expect(parsed?.text ?? null).toBe(text);
    if (parsed) expect(parsed.attachments).toHaveLength(1);
  });

  it.each([
    [buildAttachmentEnvelope('look', [{ url: 'u', name: 'a.png', type: 'image/png', size: 1 }]), 'look'],
    [buildAttachmentEnvelope('  ', [{ url: 'u', name: 'a.png', type: 'image/png', size: 1 }, { url: 'v', name: 'b.txt', type: 'text/plain', size: 2 }]), 'a.png, b.txt'],
    ['plain', null],
  ])('preview of %s is %j', (content, text) => expect(envelopePreviewText(content)).toBe(text));
});

describe('messageAttachments', () => {
  const envelope = buildAttachmentEnvelope('', [{ url: '/e', name: 'e', type: 'x', size: 1 }]);
  it.each([
    ['the envelope wins over the list', msg({ content: envelope, attachments: [{ url: '/l' }], attachmentUrl: '/s' }), ['/e']],
    ['the list over the single fields', msg({ attachments: [{ url: '/l' }], attachmentUrl: '/s' }), ['/l']],
    ['the single fields last', msg({ attachments: [], attachmentUrl: '/s' }), ['/s']],
    ['nothing', msg({}), []],
  ])('%s', (_name, message, urls) => expect(messageAttachments(message).map((a) => a.url)).toEqual(urls));

  it('fills the single attachment\'s defaults', () => {
    expect(messageAttachments(msg({ attachmentUrl: '/s', attachmentPreviewUrl: '/p' }))).toEqual([{ url: '/s', previewUrl: '/p', name: 'file', type: '', size: 0 }]);
  });
});
