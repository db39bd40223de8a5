// The people's live events as one table: an envelope and the state before, in; the state change
// and the effects asked for, out.

import { describe, expect, it } from 'vitest';
import type { EventContext } from '../core/events/types';
import type { DmConversation } from '../core/records/people';
import { NO_ACTIVITY, type RecentActivity } from '../core/records/server';
import { BOB, effectKinds as kinds, eventContext as ctx, ME } from '../core/testing/events';
import { peopleEvents, type PeopleEventState } from './events';

const row = (over: Partial<DmConversation> = {}): DmConversation => ({ otherUserId: 'bob', username: 'bob', nickname: 'bobby', preview: 'old', unreadCount: 0, lastMessageId: 'd0', lastMessageAuthorId: 'me', lastMessageAt: '2026-01-01T00:00:00Z', ...over });

const entry = (userId: string): RecentActivity => ({ userId, username: userId, voiceSeconds: 0, messages: 0 });

function base(over: Partial<PeopleEventState> = {}): PeopleEventState {
  return {
    users: [ME, BOB], friends: [BOB], conversations: [], friendRequestCount: 0, pendingFriendRequest: null, onlineIds: new Set(), statuses: {},
    blockedByIds: new Set(), nav: { selectedServerId: null }, serverActivity: NO_ACTIVITY, activeVoiceChannelId: null, ...over,
  };
}

interface Row {
  event: string;
  envelope: Record<string, unknown>;
  before?: Partial<PeopleEventState>;
  context?: Partial<EventContext>;
  state?: (s: PeopleEventState) => unknown;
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
  ['presence_update online with a status', { event: 'presence_update', envelope: { userId: 'bob', online: true, status: 'idle' },
    state: (s) => [s.onlineIds.has('bob'), s.statuses.bob, s.friends[0]!.status], expected: [true, { status: 'idle' }, 'idle'], effects: [] }],
  ['presence_update offline drops the custom status', { event: 'presence_update', envelope: { userId: 'bob', online: false, customStatus: 'away' }, before: { onlineIds: new Set(['bob']) },
    state: (s) => [s.onlineIds.has('bob'), s.statuses.bob], expected: [false, { status: 'offline' }], effects: [] }],
  ['presence_update of oneself reaches the root', { event: 'presence_update', envelope: { userId: 'me', online: true, status: 'dnd' }, effects: ['userUpdate'] }],
  ['presence_update on the open server puts the member first in its loaded list, or renames them there',
    { event: 'presence_update', envelope: { userId: 'bob', online: true, serverId: 's1', username: 'bobby' },
      before: { nav: { selectedServerId: 's1' }, serverActivity: { serverId: 's1', status: 'loaded', entries: [entry('ann')] } },
      state: (s) => s.serverActivity.entries.map((e) => `${e.userId}:${e.username}`), expected: ['bob:bobby', 'ann:ann'], effects: [] }],
  // The list's own load is still on its way: its answer is the list, never a one-entry stand-in.
  ['presence_update while the open server\'s list loads leaves it to its answer',
    { event: 'presence_update', envelope: { userId: 'bob', online: true, serverId: 's1', username: 'bob' },
      before: { nav: { selectedServerId: 's1' }, serverActivity: { serverId: 's1', status: 'loading', entries: [] } },
      state: (s) => s.serverActivity, expected: { serverId: 's1', status: 'loading', entries: [] }, effects: [] }],
  ['presence_update leaves a failed list failed',
    { event: 'presence_update', envelope: { userId: 'bob', online: true, serverId: 's1', username: 'bob' },
      before: { nav: { selectedServerId: 's1' }, serverActivity: { serverId: 's1', status: 'failed', entries: [] } },
      state: (s) => s.serverActivity.status, expected: 'failed', effects: [] }],
  ['presence_update never adds to a list still held for another server',
    { event: 'presence_update', envelope: { userId: 'bob', online: true, serverId: 's2', username: 'bob' },
      before: { nav: { selectedServerId: 's2' }, serverActivity: { serverId: 's1', status: 'loaded', entries: [entry('ann')] } },
      state: (s) => [s.serverActivity.serverId, s.serverActivity.entries.length], expected: ['s1', 1], effects: [] }],
  ['profile_update renames everywhere', { event: 'profile_update', envelope: { userId: 'bob', nickname: 'robert' }, before: { conversations: [row()] },
    state: (s) => [s.users[1]!.nickname, s.friends[0]!.nickname, s.conversations[0]!.nickname], expected: ['robert', 'robert', 'robert'], effects: [] }],
  ['session_created is passed on', { event: 'session_created', envelope: { id: 'x' }, effects: ['windowEvent'] }],
  ['session_revoked is passed on', { event: 'session_revoked', envelope: { id: 'x' }, effects: ['windowEvent'] }],
  ['sessions_revoked is passed on', { event: 'sessions_revoked', envelope: {}, effects: ['windowEvent'] }],
  ['user_blocked_you ends a call with them', { event: 'user_blocked_you', envelope: { userId: 'bob' }, before: { activeVoiceChannelId: 'dm:bob|me' },
    state: (s) => [s.blockedByIds.has('bob'), s.activeVoiceChannelId], expected: [true, null], effects: ['leaveCall'] }],
  ['user_unblocked_you', { event: 'user_unblocked_you', envelope: { userId: 'bob' }, before: { blockedByIds: new Set(['bob']) }, state: (s) => s.blockedByIds.has('bob'), expected: false, effects: [] }],
];

describe('people events', () => {
  it.each(ROWS)('%s', (_name, r) => {
    const handler = peopleEvents[r.event];
    expect(handler, `no handler for ${r.event}`).toBeDefined();
    const outcome = handler!(base(r.before), r.envelope, ctx(r.context));
    if (r.state) expect(r.state(outcome.state)).toEqual(r.expected);
    expect(kinds(outcome.effects)).toEqual(r.effects);
  });

  it('has a row for every event it handles', () => {
    expect(new Set(ROWS.map(([, r]) => r.event))).toEqual(new Set(Object.keys(peopleEvents)));
  });
});
