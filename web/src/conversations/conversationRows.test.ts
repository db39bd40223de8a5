import { describe, expect, it } from 'vitest';
import type { Message } from '../core/records/message';
import type { DmConversation } from '../core/records/people';
import type { User } from '../core/records/user';
import { conversationRows, friendsToProbe, PROBE_BATCH } from './conversationRows';
import { rowMark, rowPreview, rowTime } from './conversationRowText';

const user = (id: string, extra: Partial<User> = {}) => ({ id, username: `${id}_name`, nickname: '', ...extra }) as User;
const row = (otherUserId: string, at: string, extra: Partial<DmConversation> = {}): DmConversation =>
  ({ otherUserId, username: otherUserId, nickname: '', preview: 'hi', unreadCount: 0, lastMessageId: `m-${otherUserId}`, lastMessageAt: at, lastMessageAuthorId: otherUserId, ...extra });
const msg = (id: string, authorId: string, timestamp: string, extra: Partial<Message> = {}): Message =>
  ({ id, authorId, authorUsername: `${authorId}_author`, content: `text ${id}`, timestamp, reactions: [], ...extra });

const base = { dmUnreads: {}, users: [] as User[], currentUserId: 'me', presenceOf: (id: string) => (id === 'bob' ? 'online' : 'offline') };

describe('conversationRows', () => {
  it('lists service rows, then rows from loaded messages, then friends without a conversation, newest first', () => {
    const rows = conversationRows({
      ...base,
      conversations: [row('bob', '2026-03-10T10:00:00Z')],
      dmMessages: { cat: [msg('c1', 'me', '2026-03-10T12:00:00Z', { readByRecipient: true }), msg('c0', 'cat', '2026-03-10T11:00:00Z')] },
      dmUnreads: { bob: 3 },
      friends: [user('bob'), user('dan'), user('cat')],
    });
    expect(rows.map((r) => [r.otherUserId, r.isEmpty ?? false])).toEqual([['cat', false], ['bob', false], ['dan', true]]);
    expect(rows[1]).toMatchObject({ unreadCount: 3, status: 'online' });
    // The newest loaded message makes the row; mine and read: the row says so; the friend's name.
    expect(rows[0]).toMatchObject({ lastMessageId: 'c1', readByOther: true, username: 'cat_name', preview: 'text c1' });
    expect(rows[2]).toMatchObject({ username: 'dan_name', status: 'offline', preview: '' });
  });

  it.each([
    ['a known member', [user('eve')], 'eve', 'eve_name'],
    ['the author when the member wrote it', [], 'eve', 'eve_author'],
    ['the id when only I wrote', [], 'me', 'eve'],
  ])('names a row from loaded messages after %s', (_case, users, author, name) => {
    const rows = conversationRows({ ...base, users, conversations: [], friends: [], dmMessages: { eve: [msg('e1', author, '2026-03-10T12:00:00Z')] } });
    expect(rows[0]?.username).toBe(name);
  });

  it('of equal times the later loaded message is the newest; a deleted one gives an empty preview', () => {
    const at = '2026-03-10T12:00:00Z';
    const rows = conversationRows({ ...base, conversations: [], friends: [], dmMessages: { eve: [msg('e1', 'eve', at), msg('e2', 'eve', at, { deleted: true })] } });
    expect(rows[0]).toMatchObject({ lastMessageId: 'e2', preview: '', lastMessageDeleted: true });
  });

  it('a friend turns from an empty row into a normal one once a message is there', () => {
    const input = { ...base, conversations: [], friends: [user('dan')], dmMessages: {} as Record<string, Message[]> };
    expect(conversationRows(input)[0]?.isEmpty).toBe(true);
    const rows = conversationRows({ ...input, dmMessages: { dan: [msg('d1', 'me', '2026-03-10T12:00:00Z')] } });
    expect(rows).toHaveLength(1);
    expect(rows[0]?.isEmpty).toBeUndefined();
  });
});

describe('friendsToProbe', () => {
  it('takes at most a batch of empty rows not asked for before', () => {
    const rows = Array.from({ length: 12 }, (_, i) => row(`f${i}`, '', { isEmpty: true }));
    expect(friendsToProbe([row('bob', '2026-03-10T10:00:00Z'), ...rows], (id) => id === 'f0')).toEqual(rows.slice(1, 1 + PROBE_BATCH).map((r) => r.otherUserId));
  });
});

describe('row texts', () => {
  const t = (key: string, o?: Record<string, unknown>) => (o ? `${key}(${String(o.body)})` : key);
  it.each([
    ['a friend without a conversation', { isEmpty: true }, 'homeMessenger.emptyDmPreview'],
    ['a deleted newest message', { lastMessageDeleted: true }, 'homeMessenger.messageDeleted'],
    ['an attachment without words', { preview: '', lastMessageHasAttachment: true }, 'homeMessenger.attachment'],
    ['no text at all', { preview: ' ' }, '…'],
    ['my own newest message', { lastMessageAuthorId: 'me' }, 'homeMessenger.youPrefix(hi)'],
  ])('preview of %s', (_case, over, text) => {
    expect(rowPreview(row('bob', '2026-03-10T10:00:00Z', over), 'me', t)).toBe(text);
  });

  it.each([
    [100, {}, { kind: 'unread', text: '99+' }],
    [99, {}, { kind: 'unread', text: '99' }],
    [0, { lastMessageAuthorId: 'me' }, { kind: 'sent' }],
    [0, { lastMessageAuthorId: 'me', readByOther: true }, { kind: 'read' }],
    [0, {}, null],
    [0, { isEmpty: true, lastMessageAuthorId: 'me' }, null],
  ])('mark with %i unread and %o', (unreadCount, over, mark) => {
    expect(rowMark(row('bob', '2026-03-10T10:00:00Z', { unreadCount, ...over }), 'me')).toEqual(mark);
  });

  it.each([
    ['today', new Date(2026, 2, 11, 8, 5), '08:05'],
    ['yesterday evening', new Date(2026, 2, 10, 22, 30), 'Tue'],
    ['six days ago', new Date(2026, 2, 5, 10, 0), 'Thu'],
    ['eight days ago', new Date(2026, 2, 3, 10, 0), '03/03'],
  ])('time of a message of %s', (_case, at, text) => {
    expect(rowTime(at.toISOString(), new Date(2026, 2, 11, 9, 0), 'en-US')).toBe(text);
  });
});
