// The event registry as one table: an envelope and the state before, in; the state change and the
// effects asked for, out. Indicator expiry is checked by running the timer effect's change.

import { describe, expect, it } from 'vitest';
import type { Message } from '../../core/records/message';
import type { DmConversation } from '../../core/records/people';
import { normaliseServer } from '../../core/records/server';
import type { User } from '../../core/records/user';
import { initialShellState, type ShellState } from '../shell/state';
import { EVENT_HANDLERS, onChannelMessage } from './handlers';
import type { Effect, EventContext, Outcome } from './types';

const ME: User = { id: 'me', username: 'me', nickname: 'me', status: 'online', avatarColor: '#fff', role: 'user' };
const BOB: User = { id: 'bob', username: 'bob', nickname: 'bobby', status: 'online', avatarColor: '#fff', role: 'user' };
const SERVER = normaliseServer({ id: 's1', name: 'Club', isMember: true, channels: [{ id: 'c1', name: 'general', type: 'text' }, { id: 'c2', name: 'random', type: 'text' }, { id: 'v1', name: 'Lounge', type: 'voice' }] });

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key}${JSON.stringify(values)}` : key);

function ctx(over: Partial<EventContext> = {}): EventContext {
  return {
    currentUser: ME, appActive: true, visibleChannelId: null, visibleDmUserId: null,
    mutedChannelIds: new Set(), mutedServerIds: new Set(), mutedDmUserIds: new Set(),
    now: '2026-01-01T00:00:00.000Z', t, ...over,
  };
}

const msg = (id: string, over: Partial<Message> = {}): Message => ({ id, authorId: 'bob', authorUsername: 'bob', content: 'hi', timestamp: `2026-01-01T00:00:0${id.length}Z`, reactions: [], ...over });
const row = (over: Partial<DmConversation> = {}): DmConversation => ({ otherUserId: 'bob', username: 'bob', nickname: 'bobby', preview: 'old', unreadCount: 0, lastMessageId: 'd0', lastMessageAuthorId: 'me', lastMessageAt: '2026-01-01T00:00:00Z', ...over });

function base(over: Partial<ShellState> = {}): ShellState {
  return { ...initialShellState(ME), servers: [SERVER], users: [ME, BOB], friends: [BOB], loading: false, ...over };
}

const kinds = (effects: Effect[]) => effects.map((e) => (e.kind === 'notify' ? `notify:${e.request.tag}` : e.kind === 'reread' ? `reread:${e.what}` : e.kind));

interface Row {
  event: string;
  envelope: Record<string, unknown>;
  before?: Partial<ShellState>;
  context?: Partial<EventContext>;
  state?: (s: ShellState) => unknown;
  expected?: unknown;
  effects: string[];
}

const ROWS: Array<[string, Row]> = [
  ['friend_request: pending request, count + 1, a toast; a notification only while away',
    { event: 'friend_request', envelope: { id: 'f1', from: { id: 'bob', username: 'bob' } }, context: { appActive: false },
      state: (s) => [s.friendRequestCount, (s.pendingFriendRequest as unknown as { id: string }).id], expected: [1, 'f1'], effects: ['toast', 'notify:friend_request:bob'] }],
  ['friend_request without a sender changes nothing', { event: 'friend_request', envelope: { id: 'f1' }, state: (s) => s.friendRequestCount, expected: 0, effects: [] }],
  ['friend_accept adds the friend once and re-reads friends and users',
    { event: 'friend_accept', envelope: { user: { id: 'ann', username: 'ann' } }, before: { friends: [BOB] }, state: (s) => s.friends.map((f) => f.id), expected: ['bob', 'ann'], effects: ['reread:friends', 'reread:users'] }],
  ['friend_removed drops the friend', { event: 'friend_removed', envelope: { userId: 'bob' }, state: (s) => s.friends.length, expected: 0, effects: [] }],
  ['server_invite asks before opening the invite', { event: 'server_invite', envelope: { token: 'tok', from: { id: 'bob', username: 'bob' }, server: { name: 'Moon' } }, effects: ['confirmInvite'] }],
  ['server_invite from a muted conversation is ignored', { event: 'server_invite', envelope: { token: 'tok', from: { id: 'bob' } }, context: { mutedDmUserIds: new Set(['bob']) }, effects: [] }],
  ['presence_update online with a status', { event: 'presence_update', envelope: { userId: 'bob', online: true, status: 'idle' },
    state: (s) => [s.onlineIds.has('bob'), s.statuses.bob, s.friends[0]!.status], expected: [true, { status: 'idle' }, 'idle'], effects: [] }],
  ['presence_update offline drops the custom status', { event: 'presence_update', envelope: { userId: 'bob', online: false, customStatus: 'away' }, before: { onlineIds: new Set(['bob']) },
    state: (s) => [s.onlineIds.has('bob'), s.statuses.bob], expected: [false, { status: 'offline' }], effects: [] }],
  ['presence_update of oneself reaches the root', { event: 'presence_update', envelope: { userId: 'me', online: true, status: 'dnd' }, effects: ['userUpdate'] }],
  ['voice_channel_update before the first load never cues', { event: 'voice_channel_update', envelope: { channelId: 'v1', participants: [{ userId: 'bob' }] },
    state: (s) => [s.voiceOccupancy.v1?.length, s.voiceInitialized], expected: [1, true], effects: [] }],
  ['voice_channel_update with a newcomer cues', { event: 'voice_channel_update', envelope: { channelId: 'v1', participants: [{ userId: 'bob' }] }, before: { voiceInitialized: true }, effects: ['joinCue'] }],
  ['voice_channel_update with someone leaving does not cue', { event: 'voice_channel_update', envelope: { channelId: 'v1', participants: [] }, before: { voiceInitialized: true, voiceOccupancy: { v1: [{ userId: 'bob' }] } }, effects: [] }],
  ['server_pulse_update with people in voice refreshes occupancy', { event: 'server_pulse_update', envelope: { serverId: 's1', stats: { voiceCount: 2 } }, effects: ['serverStats', 'refreshVoice'] }],
  ['dm_message from the other member while away: unread, row, notification', { event: 'dm_message', envelope: { payload: { id: 'd1', authorId: 'bob', authorUsername: 'bob', content: 'yo', timestamp: '2026-01-02T00:00:00Z' }, participants: ['me', 'bob'] },
    before: { conversations: [row()] }, state: (s) => [s.dmUnreads.bob, s.conversations[0]!.unreadCount, s.conversations[0]!.preview, s.dmMessages.bob?.length], expected: [1, 1, 'yo', 1], effects: ['notify:dm:bob'] }],
  ['dm_message in the open conversation is marked read instead', { event: 'dm_message', envelope: { payload: { id: 'd1', authorId: 'bob', content: 'yo' }, participants: ['me', 'bob'] }, context: { visibleDmUserId: 'bob' },
    state: (s) => s.dmUnreads.bob, expected: undefined, effects: ['markDmRead'] }],
  ['own dm_message clears the unread entry', { event: 'dm_message', envelope: { payload: { id: 'd1', authorId: 'me', content: 'hey' }, participants: ['me', 'bob'] }, before: { dmUnreads: { bob: 3 } },
    state: (s) => [s.dmUnreads.bob, s.conversations[0]!.otherUserId], expected: [undefined, 'bob'], effects: [] }],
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
  ['typing adds the name once and expires it', { event: 'typing', envelope: { channel_id: 'c1', username: 'bob' }, before: { typing: { c1: ['bob'] } }, state: (s) => s.typing.c1, expected: ['bob'], effects: ['timer'] }],
  ['recording adds the name', { event: 'recording', envelope: { channel_id: 'c1', username: 'bob' }, state: (s) => s.recording.c1, expected: ['bob'], effects: ['timer'] }],
  ['message_edited replaces content and time', { event: 'message_edited', envelope: { channelId: 'c1', messageId: 'm1', content: 'new', editedAt: 'later' }, before: { channelMessages: { c1: [msg('m1')] } },
    state: (s) => [s.channelMessages.c1![0]!.content, s.channelMessages.c1![0]!.editedAt], expected: ['new', 'later'], effects: [] }],
  ['message_edited without editedAt changes nothing', { event: 'message_edited', envelope: { channelId: 'c1', messageId: 'm1', content: 'new' }, before: { channelMessages: { c1: [msg('m1')] } },
    state: (s) => s.channelMessages.c1![0]!.content, expected: 'hi', effects: [] }],
  ['message_deleted empties the message', { event: 'message_deleted', envelope: { channelId: 'c1', messageId: 'm1' }, before: { channelMessages: { c1: [msg('m1', { attachmentUrl: '/a' })] } },
    state: (s) => [s.channelMessages.c1![0]!.deleted, s.channelMessages.c1![0]!.content, s.channelMessages.c1![0]!.attachmentUrl], expected: [true, '', undefined], effects: [] }],
  ['reaction_update with a full list replaces it', { event: 'reaction_update', envelope: { channelId: 'c1', messageId: 'm1', emoji: 'x', userId: 'bob', action: 'added', reactions: [{ emoji: '👍', user_ids: ['a', 'b'] }] },
    before: { channelMessages: { c1: [msg('m1')] } }, state: (s) => s.channelMessages.c1![0]!.reactions, expected: [{ emoji: '👍', count: 2, userIds: ['a', 'b'] }], effects: [] }],
  ['mention in a hidden channel notifies', { event: 'mention', envelope: { mentionedBy: 'bob', channelId: 'c2', serverName: 'Club', messageId: 'm9' }, effects: ['notify:mention:c2'] }],
  ['mention in the visible channel does nothing', { event: 'mention', envelope: { mentionedBy: 'bob', channelId: 'c2' }, context: { visibleChannelId: 'c2' }, effects: [] }],
  ['mention in a muted server does nothing', { event: 'mention', envelope: { mentionedBy: 'bob', channelId: 'c2' }, context: { mutedServerIds: new Set(['s1']) }, effects: [] }],
  ['activity with an allowed value', { event: 'activity', envelope: { channel_id: 'c1', username: 'bob', activity: 'photo' }, state: (s) => s.activity.c1, expected: { bob: 'photo' }, effects: ['timer'] }],
  ['activity outside the four values changes nothing', { event: 'activity', envelope: { channel_id: 'c1', username: 'bob', activity: 'dance' }, state: (s) => s.activity, expected: {}, effects: [] }],
  ['message_error fails the optimistic message', { event: 'message_error', envelope: { channelId: 'c1', clientMessageId: 'tmp' }, before: { channelMessages: { c1: [msg('tmp', { status: 'sending' })] } },
    state: (s) => s.channelMessages.c1![0]!.status, expected: 'failed', effects: [] }],
  ['poll_vote_update keeps the vote state', { event: 'poll_vote_update', envelope: { messageId: 'p1', votes: [1] }, state: (s) => s.pollVotes.p1, expected: { messageId: 'p1', votes: [1] }, effects: [] }],
  ['dm_call_incoming becomes the incoming call and notifies', { event: 'dm_call_incoming', envelope: { payload: { callerId: 'bob', callerUsername: 'bob', channelId: 'dm:bob|me' } },
    state: (s) => s.incomingCall?.channelId, expected: 'dm:bob|me', effects: ['notify:call:dm:bob|me'] }],
  ['dm_call_ended of the active call leaves it', { event: 'dm_call_ended', envelope: { payload: { channelId: 'dm:bob|me' } }, before: { activeVoiceChannelId: 'dm:bob|me', incomingCall: { callerId: 'bob', callerUsername: 'bob', channelId: 'dm:bob|me' } },
    state: (s) => [s.activeVoiceChannelId, s.incomingCall], expected: [null, null], effects: ['closeNotifications', 'leaveCall', 'toast'] }],
  ['dm_call_declined closes its notifications', { event: 'dm_call_declined', envelope: { payload: { channelId: 'dm:x' } }, effects: ['closeNotifications'] }],
  ['server_updated re-reads the server', { event: 'server_updated', envelope: { serverId: 's1' }, effects: ['reread:server'] }],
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
  ['profile_update renames everywhere', { event: 'profile_update', envelope: { userId: 'bob', nickname: 'robert' }, before: { conversations: [row()] },
    state: (s) => [s.users[1]!.nickname, s.friends[0]!.nickname, s.conversations[0]!.nickname], expected: ['robert', 'robert', 'robert'], effects: [] }],
  ['dm_read_self clears the unread entry and its notifications', { event: 'dm_read_self', envelope: { otherUserId: 'bob' }, before: { dmUnreads: { bob: 2 }, conversations: [row({ unreadCount: 2 })] },
    state: (s) => [s.dmUnreads.bob, s.conversations[0]!.unreadCount], expected: [undefined, 0], effects: ['closeNotifications'] }],
  ['channel_read_self clears the channel', { event: 'channel_read_self', envelope: { channelId: 'c1' }, before: { channelUnreads: { c1: 4 } }, state: (s) => s.channelUnreads.c1, expected: undefined, effects: ['closeNotifications', 'closeNotifications'] }],
  ['channel_read is passed on to the page', { event: 'channel_read', envelope: { channelId: 'c1', readerUserId: 'bob' }, effects: ['windowEvent'] }],
  ['session_created is passed on', { event: 'session_created', envelope: { id: 'x' }, effects: ['windowEvent'] }],
  ['session_revoked is passed on', { event: 'session_revoked', envelope: { id: 'x' }, effects: ['windowEvent'] }],
  ['sessions_revoked is passed on', { event: 'sessions_revoked', envelope: {}, effects: ['windowEvent'] }],
  ['message_pinned is passed on', { event: 'message_pinned', envelope: { channelId: 'c1', messageId: 'm1' }, effects: ['windowEvent'] }],
  ['message_unpinned is passed on', { event: 'message_unpinned', envelope: { channelId: 'c1', messageId: 'm1' }, effects: ['windowEvent'] }],
  ['user_blocked_you ends a call with them', { event: 'user_blocked_you', envelope: { userId: 'bob' }, before: { activeVoiceChannelId: 'dm:bob|me' },
    state: (s) => [s.blockedByIds.has('bob'), s.activeVoiceChannelId], expected: [true, null], effects: ['leaveCall'] }],
  ['user_unblocked_you', { event: 'user_unblocked_you', envelope: { userId: 'bob' }, before: { blockedByIds: new Set(['bob']) }, state: (s) => s.blockedByIds.has('bob'), expected: false, effects: [] }],
  ['voice_join_denied for the active channel clears it', { event: 'voice_join_denied', envelope: { channelId: 'v1' }, before: { activeVoiceChannelId: 'v1' }, state: (s) => s.activeVoiceChannelId, expected: null, effects: [] }],
];

describe('event registry', () => {
  it.each(ROWS)('%s', (_name, r) => {
    const handler = EVENT_HANDLERS[r.event];
    expect(handler, `no handler for ${r.event}`).toBeDefined();
    const outcome: Outcome = handler!(base(r.before), r.envelope, ctx(r.context));
    if (r.state) expect(r.state(outcome.state)).toEqual(r.expected);
    expect(kinds(outcome.effects)).toEqual(r.effects);
  });

  it('has a row for every event it handles', () => {
    expect(new Set(ROWS.map(([, r]) => r.event))).toEqual(new Set(Object.keys(EVENT_HANDLERS)));
  });

  it('indicators expire: the timer effect removes only its own name', () => {
    let state = base();
    for (const name of ['bob', 'ann']) {
      const outcome = EVENT_HANDLERS.typing!(state, { channel_id: 'c1', username: name }, ctx());
      state = outcome.state;
      if (name === 'bob') {
        const timer = outcome.effects[0] as Extract<Effect, { kind: 'timer' }>;
        expect([timer.key, timer.ms]).toEqual(['typing:c1:bob', 3000]);
        state = timer.apply(state);
      }
    }
    expect(state.typing.c1).toEqual(['ann']);
  });
});

describe('new channel messages', () => {
  const sending = msg('tmp', { authorId: 'me', content: 'hello', status: 'sending' });
  it.each([
    ['own message replaces the optimistic entry', { authorId: 'me', content: 'hello' }, { channelMessages: { c1: [sending] } }, {}, (s: ShellState) => s.channelMessages.c1!.map((m) => [m.id, m.status]), [['m1', 'sent']], ['refreshUnreads']],
    ['own echo takes the place of the entry named by its client id, whatever its status or text',
      { authorId: 'me', content: 'edited on the way', clientMessageId: 'tmp' }, { channelMessages: { c1: [msg('tmp', { authorId: 'me', content: 'hello', status: 'failed' })] } }, { visibleChannelId: 'c1' },
      (s: ShellState) => s.channelMessages.c1!.map((m) => [m.id, m.status, m.content]), [['m1', 'sent', 'edited on the way']], []],
    ['own echo naming another client id leaves a sending entry with the same text alone',
      { authorId: 'me', content: 'hello', clientMessageId: 'other' }, { channelMessages: { c1: [sending] } }, { visibleChannelId: 'c1' },
      (s: ShellState) => s.channelMessages.c1!.map((m) => [m.id, m.status]), [['m1', 'sent'], ['tmp', 'sending']], []],
    ['own echo without a client id falls back to author and text', { authorId: 'me', content: 'hello' }, { channelMessages: { c1: [sending, msg('x', { timestamp: '2026-01-01T00:00:00Z' })] } }, { visibleChannelId: 'c1' },
      (s: ShellState) => s.channelMessages.c1!.map((m) => [m.id, m.status]), [['x', undefined], ['m1', 'sent']], []],
    ['a live message older than the newest held one is placed by time, then id', { timestamp: '2026-01-01T00:00:05Z' },
      { channelMessages: { c1: [msg('a', { timestamp: '2026-01-01T00:00:04Z' }), msg('m0', { timestamp: '2026-01-01T00:00:05Z' }), msg('m2', { timestamp: '2026-01-01T00:00:05Z' }), msg('z', { timestamp: '2026-01-01T00:00:09Z' })] } },
      { visibleChannelId: 'c1' }, (s: ShellState) => s.channelMessages.c1!.map((m) => m.id), ['a', 'm0', 'm1', 'm2', 'z'], ['markChannelRead']],
    ['own message arriving twice stays once', { authorId: 'me', content: 'hello' }, { channelMessages: { c1: [msg('m1', { authorId: 'me' })] } }, { visibleChannelId: 'c1' }, (s: ShellState) => s.channelMessages.c1!.length, 1, []],
    ['another member in a hidden channel: unread + 1 and a notification', {}, { channelUnreads: { c1: 2 } }, {}, (s: ShellState) => s.channelUnreads.c1, 3, ['notify:channel:c1']],
    ['a muted channel still counts but stays quiet', {}, {}, { mutedChannelIds: new Set(['c1']) }, (s: ShellState) => s.channelUnreads.c1, 1, []],
    ['the visible channel with the window unfocused counts as unread', {}, {}, { visibleChannelId: 'c1', appActive: false }, (s: ShellState) => s.channelUnreads.c1, 1, ['notify:channel:c1']],
    ['the visible channel is marked read', {}, {}, { visibleChannelId: 'c1' }, (s: ShellState) => s.channelUnreads.c1, undefined, ['markChannelRead']],
    ['the same id twice is appended once', {}, { channelMessages: { c1: [msg('m1')] } }, { visibleChannelId: 'c1' }, (s: ShellState) => s.channelMessages.c1!.length, 1, ['markChannelRead']],
  ] as const)('%s', (_name, fields, before, context, pick, expected, effects) => {
    const outcome = onChannelMessage(base(before as Partial<ShellState>), { ...msg('m1'), channelId: 'c1', ...fields }, ctx(context as Partial<EventContext>));
    expect(pick(outcome.state)).toEqual(expected);
    expect(kinds(outcome.effects)).toEqual(effects);
  });
});
