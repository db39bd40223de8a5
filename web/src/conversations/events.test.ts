// The conversations' live events as one table: an envelope and the state before, in; the state
// change and the effects asked for, out.

import { describe, expect, it } from 'vitest';
import type { EventContext } from '../core/events/types';
import type { Message } from '../core/records/message';
import type { DmConversation } from '../core/records/people';
import { BOB, effectKinds as kinds, eventContext as ctx, ME } from '../core/testing/events';
import { conversationEvents, type ConversationEventState } from './events';

const msg = (id: string, over: Partial<Message> = {}): Message => ({ id, authorId: 'bob', authorUsername: 'bob', content: 'hi', timestamp: `2026-01-01T00:00:0${id.length}Z`, reactions: [], ...over });
const row = (over: Partial<DmConversation> = {}): DmConversation => ({ otherUserId: 'bob', username: 'bob', nickname: 'bobby', preview: 'old', unreadCount: 0, lastMessageId: 'd0', lastMessageAuthorId: 'me', lastMessageAt: '2026-01-01T00:00:00Z', ...over });

function base(over: Partial<ConversationEventState> = {}): ConversationEventState {
  return { dmMessages: {}, dmUnreads: {}, conversations: [], dmTyping: [], dmRecording: [], dmActivity: {}, users: [ME, BOB], friends: [BOB], ...over };
}

interface Row {
  event: string;
  envelope: Record<string, unknown>;
  before?: Partial<ConversationEventState>;
  context?: Partial<EventContext>;
  state?: (s: ConversationEventState) => unknown;
  expected?: unknown;
  effects: string[];
}

const ROWS: Array<[string, Row]> = [
  ['dm_message from the other member while away: unread, row, notification', { event: 'dm_message', envelope: { payload: { id: 'd1', authorId: 'bob', authorUsername: 'bob', content: 'yo', timestamp: '2026-01-02T00:00:00Z' }, participants: ['me', 'bob'] },
    before: { conversations: [row()] }, state: (s) => [s.dmUnreads.bob, s.conversations[0]!.unreadCount, s.conversations[0]!.preview, s.dmMessages.bob?.length], expected: [1, 1, 'yo', 1], effects: ['notify:dm:bob'] }],
  ['dm_message in the open conversation is marked read instead', { event: 'dm_message', envelope: { payload: { id: 'd1', authorId: 'bob', content: 'yo' }, participants: ['me', 'bob'] }, context: { visibleDmUserId: 'bob' },
    state: (s) => s.dmUnreads.bob, expected: undefined, effects: ['markDmRead'] }],
  ['own dm_message clears the unread entry', { event: 'dm_message', envelope: { payload: { id: 'd1', authorId: 'me', content: 'hey' }, participants: ['me', 'bob'] }, before: { dmUnreads: { bob: 3 } },
    state: (s) => [s.dmUnreads.bob, s.conversations[0]!.otherUserId], expected: [undefined, 'bob'], effects: [] }],
  ['dm_message from the other member ends their typing, recording and activity lines', { event: 'dm_message', envelope: { payload: { id: 'd1', authorId: 'bob', content: 'yo' }, participants: ['me', 'bob'] }, context: { visibleDmUserId: 'bob' },
    before: { dmTyping: ['bob', 'cat'], dmRecording: ['bob'], dmActivity: { bob: 'photo', cat: 'video' } },
    state: (s) => [s.dmTyping, s.dmRecording, s.dmActivity], expected: [['cat'], [], { cat: 'video' }], effects: ['markDmRead'] }],
  ['own dm_message leaves the other member typing', { event: 'dm_message', envelope: { payload: { id: 'd1', authorId: 'me', content: 'hey' }, participants: ['me', 'bob'] }, before: { dmTyping: ['bob'] },
    state: (s) => s.dmTyping, expected: ['bob'], effects: [] }],
  ['dm_read marks own messages read up to readAt', { event: 'dm_read', envelope: { readerUserId: 'bob', readAt: '2026-01-01T00:00:03Z' },
    before: { conversations: [row({ lastMessageAt: '2026-01-01T00:00:02Z' })], dmMessages: { bob: [msg('ab', { authorId: 'me' }), msg('abcdef', { authorId: 'me' })] } },
    state: (s) => [s.conversations[0]!.readByOther, s.dmMessages.bob!.map((m) => m.readByRecipient === true)], expected: [true, [true, false]], effects: [] }],
  ['dm_read earlier than the last own message leaves it unread', { event: 'dm_read', envelope: { readerUserId: 'bob', readAt: '2025-12-31T00:00:00Z' }, before: { conversations: [row()] },
    state: (s) => s.conversations[0]!.readByOther, expected: undefined, effects: [] }],
  ['dm_reaction_update by the other member notifies', { event: 'dm_reaction_update', envelope: { messageId: 'd1', emoji: '🔥', userId: 'bob', action: 'added', participants: ['me', 'bob'] },
    before: { dmMessages: { bob: [msg('d1', { authorId: 'me' })] } }, state: (s) => s.dmMessages.bob![0]!.reactions, expected: [{ emoji: '🔥', count: 1, userIds: ['bob'] }], effects: ['notify:dm:bob'] }],
  ['dm_message_pinned sets pinnedBy', { event: 'dm_message_pinned', envelope: { messageId: 'd1', pinnedBy: 'bob', participants: ['me', 'bob'] }, before: { dmMessages: { bob: [msg('d1')] } },
    state: (s) => s.dmMessages.bob![0]!.pinnedBy, expected: 'bob', effects: [] }],
  ['dm_message_unpinned clears it', { event: 'dm_message_unpinned', envelope: { messageId: 'd1', participants: ['me', 'bob'] }, before: { dmMessages: { bob: [msg('d1', { pinnedBy: 'bob' })] } },
    state: (s) => s.dmMessages.bob![0]!.pinnedBy, expected: undefined, effects: [] }],
  ['dm_message_listened stamps the time', { event: 'dm_message_listened', envelope: { messageId: 'd1', participants: ['me', 'bob'] }, before: { dmMessages: { bob: [msg('d1')] } },
    state: (s) => s.dmMessages.bob![0]!.voiceListenedAt, expected: '2026-01-01T00:00:00.000Z', effects: [] }],
  ['dm_action_failed rolls an optimistic reaction back', { event: 'dm_action_failed', envelope: { messageId: 'd1', emoji: '🔥', action: 'added', participants: ['me', 'bob'] },
    before: { dmMessages: { bob: [msg('d1', { reactions: [{ emoji: '🔥', count: 1, userIds: ['me'] }] })] } }, state: (s) => s.dmMessages.bob![0]!.reactions, expected: [], effects: [] }],
  ['dm_action_failed of a pin re-reads the pins', { event: 'dm_action_failed', envelope: { messageId: 'd1', action: 'pinned', participants: ['me', 'bob'] }, effects: ['reread:dmPins'] }],
  ['dm_typing from the other member, expiring', { event: 'dm_typing', envelope: { userId: 'bob' }, state: (s) => s.dmTyping, expected: ['bob'], effects: ['timer'] }],
  ['dm_typing from oneself is ignored', { event: 'dm_typing', envelope: { userId: 'me' }, state: (s) => s.dmTyping, expected: [], effects: [] }],
  ['dm_recording', { event: 'dm_recording', envelope: { userId: 'bob' }, state: (s) => s.dmRecording, expected: ['bob'], effects: ['timer'] }],
  ['dm_activity', { event: 'dm_activity', envelope: { userId: 'bob', activity: 'video' }, state: (s) => s.dmActivity, expected: { bob: 'video' }, effects: ['timer'] }],
  ['dm_message_edited follows into the row', { event: 'dm_message_edited', envelope: { payload: { id: 'd0', authorId: 'me', content: 'fixed' }, participants: ['me', 'bob'] },
    before: { conversations: [row()], dmMessages: { bob: [msg('d0', { authorId: 'me' })] } }, state: (s) => [s.dmMessages.bob![0]!.content, s.conversations[0]!.preview], expected: ['fixed', 'fixed'], effects: [] }],
  ['dm_message_deleted of the last message falls back to the previous one', { event: 'dm_message_deleted', envelope: { messageId: 'd2', participants: ['me', 'bob'] },
    before: { conversations: [row({ lastMessageId: 'd2' })], dmMessages: { bob: [msg('d1', { content: 'first' }), msg('d2')] } },
    state: (s) => [s.conversations[0]!.lastMessageId, s.conversations[0]!.preview], expected: ['d1', 'first'], effects: [] }],
  ['dm_message_deleted with nothing left shows an empty, deleted row', { event: 'dm_message_deleted', envelope: { messageId: 'd2', participants: ['me', 'bob'] },
    before: { conversations: [row({ lastMessageId: 'd2' })], dmMessages: { bob: [msg('d1', { deleted: true }), msg('d2')] } },
    state: (s) => [s.conversations[0]!.lastMessageId, s.conversations[0]!.preview, s.conversations[0]!.lastMessageDeleted], expected: ['d2', '', true], effects: [] }],
  ['dm_conversation_cleared removes the row and the unread entry', { event: 'dm_conversation_cleared', envelope: { participants: ['me', 'bob'] }, before: { conversations: [row()], dmUnreads: { bob: 2 } },
    state: (s) => [s.conversations.length, s.dmUnreads.bob], expected: [0, undefined], effects: [] }],
  ['dm_read_self clears the unread entry and its notifications', { event: 'dm_read_self', envelope: { otherUserId: 'bob' }, before: { dmUnreads: { bob: 2 }, conversations: [row({ unreadCount: 2 })] },
    state: (s) => [s.dmUnreads.bob, s.conversations[0]!.unreadCount], expected: [undefined, 0], effects: ['closeNotifications'] }],
];

describe('conversation events', () => {
  it.each(ROWS)('%s', (_name, r) => {
    const handler = conversationEvents[r.event];
    expect(handler, `no handler for ${r.event}`).toBeDefined();
    const outcome = handler!(base(r.before), r.envelope, ctx(r.context));
    if (r.state) expect(r.state(outcome.state)).toEqual(r.expected);
    expect(kinds(outcome.effects)).toEqual(r.effects);
  });

  it('has a row for every event it handles', () => {
    expect(new Set(ROWS.map(([, r]) => r.event))).toEqual(new Set(Object.keys(conversationEvents)));
  });
});
