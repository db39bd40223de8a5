import { describe, expect, it } from 'vitest';
import type { Message } from '../../core/records/message';
import { buildAttachmentEnvelope } from '../content/envelope';
import { sourceAuthorName, sourceContent } from './sourceCard';

const base: Message = { id: 'p1', channelId: 'c1', authorId: 'a1b2c3d4e5', authorUsername: 'ann', content: 'hello', timestamp: '2026-01-01T00:00:00Z', reactions: [] };
const file = { attachmentUrl: '/uploads/attachments/n.txt', attachmentName: 'notes.txt', attachmentType: 'text/plain' };

describe('what the source card shows', () => {
  it.each<[string, Partial<Message>, ReturnType<typeof sourceContent>]>([
    ['the text alone', {}, { kind: 'message', text: 'hello', attachment: null }],
    ['the text and its named file', file, { kind: 'message', text: 'hello', attachment: { reference: '/uploads/attachments/n.txt', name: 'notes.txt' } }],
    ['an unnamed file with no name of its own', { attachmentUrl: '/uploads/attachments/x' }, { kind: 'message', text: 'hello', attachment: { reference: '/uploads/attachments/x', name: '' } }],
    ['an envelope\'s text and its first file', { content: buildAttachmentEnvelope('two files', [{ url: '/uploads/attachments/a.png', name: 'a.png' }, { url: '/uploads/attachments/b.pdf', name: 'b.pdf' }]) },
      { kind: 'message', text: 'two files', attachment: { reference: '/uploads/attachments/a.png', name: 'a.png' } }],
    ['markup as the text it is', { content: '<b onclick="x()">hi</b>' }, { kind: 'message', text: '<b onclick="x()">hi</b>', attachment: null }],
    ['a deleted message: nothing of its text or file', { deleted: true, content: 'secret', ...file }, { kind: 'deleted' }],
  ])('%s', (_name, over, expected) => {
    expect(sourceContent({ ...base, ...over })).toEqual(expected);
  });

  it.each([
    ['the known user\'s name', 'annie', 'ann', 'annie'],
    ['the message\'s author name', undefined, 'ann', 'ann'],
    ['the start of the author id', undefined, '', 'a1b2c3d4'],
  ])('names the author by %s', (_name, known, authorUsername, expected) => {
    expect(sourceAuthorName({ ...base, authorUsername }, known)).toBe(expected);
  });
});
