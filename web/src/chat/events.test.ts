// The chat's live events as one table: an envelope and the state before, in; the state change and
// the effects asked for, out. Indicator expiry is checked by running the timer effect's change.

import { describe, expect, it } from 'vitest';
import type { Effect, EventContext } from '../core/events/types';
import type { Message } from '../core/records/message';
import { normaliseServer } from '../core/records/server';
import { effectKinds as kinds, eventContext as ctx } from '../core/testing/events';
import { channelEvents, onChannelMessage, type ChannelEventState } from './events';

const SERVER = normaliseServer({ id: 's1', name: 'Club', isMember: true, channels: [{ id: 'c1', name: 'general', type: 'text' }, { id: 'c2', name: 'random', type: 'text' }, { id: 'v1', name: 'Lounge', type: 'voice' }] });

const msg = (id: string, over: Partial<Message> = {}): Message => ({ id, authorId: 'bob', authorUsername: 'bob', content: 'hi', timestamp: `2026-01-01T00:00:0${id.length}Z`, reactions: [], ...over });

function base(over: Partial<ChannelEventState> = {}): ChannelEventState {
  return { servers: [SERVER], channelMessages: {}, channelUnreads: {}, typing: {}, recording: {}, activity: {}, pollVotes: {}, ...over };
}

interface Row {
  event: string;
  envelope: Record<string, unknown>;
  before?: Partial<ChannelEventState>;
  context?: Partial<EventContext>;
  state?: (s: ChannelEventState) => unknown;
  expected?: unknown;
  effects: string[];
}

const ROWS: Array<[string, Row]> = [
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
  ['poll_vote_update keeps the latest counts and voters', { event: 'poll_vote_update', envelope: { messageId: 'p1', counts: { a: 2, b: 'x' }, voters: { a: ['u1', 7, 'u2'] } }, before: { pollVotes: { p1: { messageId: 'p1', counts: { b: 5 } } } },
    state: (s) => s.pollVotes.p1, expected: { messageId: 'p1', counts: { a: 2 }, voters: { a: ['u1', 'u2'] } }, effects: [] }],
  ['poll_vote_update of an anonymous poll carries no voters', { event: 'poll_vote_update', envelope: { messageId: 'p2', counts: { a: 1 } }, state: (s) => s.pollVotes.p2, expected: { messageId: 'p2', counts: { a: 1 } }, effects: [] }],
  ['poll_vote_update without a message id changes nothing', { event: 'poll_vote_update', envelope: { counts: { a: 1 } }, state: (s) => s.pollVotes, expected: {}, effects: [] }],
  ['channel_read_self clears the channel', { event: 'channel_read_self', envelope: { channelId: 'c1' }, before: { channelUnreads: { c1: 4 } }, state: (s) => s.channelUnreads.c1, expected: undefined, effects: ['closeNotifications', 'closeNotifications'] }],
  ['channel_read is passed on to the page', { event: 'channel_read', envelope: { channelId: 'c1', readerUserId: 'bob' }, effects: ['windowEvent'] }],
  ['message_pinned is passed on', { event: 'message_pinned', envelope: { channelId: 'c1', messageId: 'm1' }, effects: ['windowEvent'] }],
  ['message_unpinned is passed on', { event: 'message_unpinned', envelope: { channelId: 'c1', messageId: 'm1' }, effects: ['windowEvent'] }],
];

describe('channel events', () => {
  it.each(ROWS)('%s', (_name, r) => {
    const handler = channelEvents[r.event];
    expect(handler, `no handler for ${r.event}`).toBeDefined();
    const outcome = handler!(base(r.before), r.envelope, ctx(r.context));
    if (r.state) expect(r.state(outcome.state)).toEqual(r.expected);
    expect(kinds(outcome.effects)).toEqual(r.effects);
  });

  it('has a row for every event it handles', () => {
    expect(new Set(ROWS.map(([, r]) => r.event))).toEqual(new Set(Object.keys(channelEvents)));
  });

  it('indicators expire: the timer effect removes only its own name', () => {
    let state = base();
    for (const name of ['bob', 'ann']) {
      const outcome = channelEvents.typing!(state, { channel_id: 'c1', username: name }, ctx());
      state = outcome.state;
      if (name === 'bob') {
        const timer = outcome.effects[0] as Extract<Effect<ChannelEventState>, { kind: 'timer' }>;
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
    ['own message replaces the optimistic entry', { authorId: 'me', content: 'hello' }, { channelMessages: { c1: [sending] } }, {}, (s: ChannelEventState) => s.channelMessages.c1!.map((m) => [m.id, m.status]), [['m1', 'sent']], ['refreshUnreads']],
    ['own echo takes the place of the entry named by its client id, whatever its status or text',
      { authorId: 'me', content: 'edited on the way', clientMessageId: 'tmp' }, { channelMessages: { c1: [msg('tmp', { authorId: 'me', content: 'hello', status: 'failed' })] } }, { visibleChannelId: 'c1' },
      (s: ChannelEventState) => s.channelMessages.c1!.map((m) => [m.id, m.status, m.content]), [['m1', 'sent', 'edited on the way']], []],
    ['own echo naming another client id leaves a sending entry with the same text alone',
      { authorId: 'me', content: 'hello', clientMessageId: 'other' }, { channelMessages: { c1: [sending] } }, { visibleChannelId: 'c1' },
      (s: ChannelEventState) => s.channelMessages.c1!.map((m) => [m.id, m.status]), [['m1', 'sent'], ['tmp', 'sending']], []],
    ['own echo without a client id falls back to author and text', { authorId: 'me', content: 'hello' }, { channelMessages: { c1: [sending, msg('x', { timestamp: '2026-01-01T00:00:00Z' })] } }, { visibleChannelId: 'c1' },
      (s: ChannelEventState) => s.channelMessages.c1!.map((m) => [m.id, m.status]), [['x', undefined], ['m1', 'sent']], []],
    ['a live message older than the newest held one is placed by time, then id', { timestamp: '2026-01-01T00:00:05Z' },
      { channelMessages: { c1: [msg('a', { timestamp: '2026-01-01T00:00:04Z' }), msg('m0', { timestamp: '2026-01-01T00:00:05Z' }), msg('m2', { timestamp: '2026-01-01T00:00:05Z' }), msg('z', { timestamp: '2026-01-01T00:00:09Z' })] } },
      { visibleChannelId: 'c1' }, (s: ChannelEventState) => s.channelMessages.c1!.map((m) => m.id), ['a', 'm0', 'm1', 'm2', 'z'], ['markChannelRead']],
    ['own message arriving twice stays once', { authorId: 'me', content: 'hello' }, { channelMessages: { c1: [msg('m1', { authorId: 'me' })] } }, { visibleChannelId: 'c1' }, (s: ChannelEventState) => s.channelMessages.c1!.length, 1, []],
    ['another member in a hidden channel: unread + 1 and a notification', {}, { channelUnreads: { c1: 2 } }, {}, (s: ChannelEventState) => s.channelUnreads.c1, 3, ['notify:channel:c1']],
    ['a muted channel still counts but stays quiet', {}, {}, { mutedChannelIds: new Set(['c1']) }, (s: ChannelEventState) => s.channelUnreads.c1, 1, []],
    ['the visible channel with the window unfocused counts as unread', {}, {}, { visibleChannelId: 'c1', appActive: false }, (s: ChannelEventState) => s.channelUnreads.c1, 1, ['notify:channel:c1']],
    ['the visible channel is marked read', {}, {}, { visibleChannelId: 'c1' }, (s: ChannelEventState) => s.channelUnreads.c1, undefined, ['markChannelRead']],
    ['their message ends the author\'s typing, recording and activity lines, and only theirs', {},
      { typing: { c1: ['bob', 'ann'] }, recording: { c1: ['bob'] }, activity: { c1: { bob: 'photo' } } }, { visibleChannelId: 'c1' },
      (s: ChannelEventState) => [s.typing.c1, s.recording.c1, s.activity.c1], [['ann'], undefined, undefined], ['markChannelRead']],
    ['the same id twice is appended once', {}, { channelMessages: { c1: [msg('m1')] } }, { visibleChannelId: 'c1' }, (s: ChannelEventState) => s.channelMessages.c1!.length, 1, ['markChannelRead']],
  ] as const)('%s', (_name, fields, before, context, pick, expected, effects) => {
    const outcome = onChannelMessage(base(before as Partial<ChannelEventState>), { ...msg('m1'), channelId: 'c1', ...fields }, ctx(context as Partial<EventContext>));
    expect(pick(outcome.state)).toEqual(expected);
    expect(kinds(outcome.effects)).toEqual(effects);
  });
});
