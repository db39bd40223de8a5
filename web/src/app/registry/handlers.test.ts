// The binding of event types to the features' handlers over the shell's whole state: each type
// belongs to one feature, a bound handler hands the rest of the state back untouched, and one's
// own message is matched to the entry shown while it was sent by one rule, in channels and in
// conversations alike. The rules themselves are tested beside their features.

import { describe, expect, it } from 'vitest';
import type { Message } from '../../core/records/message';
import { normaliseServer } from '../../core/records/server';
import { BOB, eventContext as ctx, ME } from '../../core/testing/events';
import { initialShellState, type ShellState } from '../shell/state';
import { EVENT_HANDLERS, FEATURE_EVENT_TABLES, onLiveMessage } from './handlers';

const SERVER = normaliseServer({ id: 's1', name: 'Club', isMember: true, channels: [{ id: 'c1', name: 'general', type: 'text' }] });
const base = (over: Partial<ShellState> = {}): ShellState => ({ ...initialShellState(ME), servers: [SERVER], users: [ME, BOB], friends: [BOB], loading: false, ...over });
const mine = (id: string, over: Partial<Message> = {}): Message => ({ id, authorId: 'me', authorUsername: 'me', content: 'hello', timestamp: '2026-01-01T00:00:05Z', reactions: [], ...over });

describe('event binding', () => {
  it('binds every type of every feature once', () => {
    const types = FEATURE_EVENT_TABLES.flatMap((table) => Object.keys(table));
    expect(types.length).toBe(new Set(types).size);
    expect(Object.keys(EVENT_HANDLERS).sort()).toEqual([...types].sort());
  });

  it('hands the parts of the state a feature does not own back as they were', () => {
    const before = base({ dmUnreads: { bob: 2 } });
    const outcome = EVENT_HANDLERS.typing!(before, { channel_id: 'c1', username: 'bob' }, ctx());
    expect(outcome.state.typing.c1).toEqual(['bob']);
    const { typing: _changed, ...rest } = outcome.state;
    const { typing: _was, ...restBefore } = before;
    for (const [key, value] of Object.entries(rest)) expect(value, key).toBe(restBefore[key as keyof typeof restBefore]);
    expect(EVENT_HANDLERS.typing!(before, {}, ctx()).state).toBe(before);
  });

  // The echo of one's own message names the entry shown while it was on its way by its client id.
  // An earlier entry with the same text, still on its way, is not the one.
  const other = mine('other', { status: 'sending', timestamp: '2026-01-01T00:00:01Z' });
  const sending = mine('tmp', { clientMessageId: 'tmp', status: 'sending' });
  const echo = mine('m1', { clientMessageId: 'tmp' });
  it.each([
    ['a channel', base({ channelMessages: { c1: [other, sending] } }),
      (s: ShellState) => onLiveMessage(s, { ...echo, channelId: 'c1' }, ctx({ visibleChannelId: 'c1' })).state.channelMessages.c1],
    ['a conversation', base({ dmMessages: { bob: [other, sending] } }),
      (s: ShellState) => EVENT_HANDLERS.dm_message!(s, { payload: echo, participants: ['me', 'bob'] }, ctx({ visibleDmUserId: 'bob' })).state.dmMessages.bob],
  ])('one\'s own echo replaces the entry named by its client id in %s, and again changes nothing', (_where, before, deliver) => {
    const once = deliver(before)!;
    expect(once.map((m) => [m.id, m.status])).toEqual([['other', 'sending'], ['m1', 'sent']]);
    const twice = deliver({ ...before, channelMessages: { c1: once }, dmMessages: { bob: once } })!;
    expect(twice.map((m) => m.id)).toEqual(['other', 'm1']);
  });
});
