import { beforeAll, describe, expect, it } from 'vitest';
import { useEnglishTexts } from '../testing/englishTexts';
import {
  addReaction,
  avatarColor,
  isSessionActive,
  normaliseReactions,
  normaliseServer,
  normaliseServerStats,
  normaliseUser,
  readMessagePage,
  removeReaction,
  userFromLoginAnswer,
  type AuthSession,
} from './index';

beforeAll(useEnglishTexts);

const PALETTE = ['#5865f2', '#57f287', '#fee75c', '#eb459e', '#ed4245', '#f0b232', '#3ba55d', '#faa61a'];

// The same hash in arbitrary precision, reduced to 32 bits at every step.
function referenceColor(id: string): string {
  let h = 0n;
  for (const unit of Array.from({ length: id.length }, (_, i) => id.charCodeAt(i))) h = (h * 31n + BigInt(unit)) % 2n ** 32n;
  return PALETTE[Number(h % 8n)]!;
}

describe('avatarColor', () => {
  it.each([
    ['a', '#57f287'],
    ['b', '#fee75c'],
    ['', '#5865f2'],
  ])('%j → %s', (id, colour) => {
    expect(avatarColor(id)).toBe(colour);
  });

  it.each(['6512bd43d9caa6e02c990b0a82652dca', 'user-with-a-very-long-identifier-that-overflows', 'пользователь', '😀x'])(
    'follows the 32-bit hash for %j',
    (id) => {
      expect(avatarColor(id)).toBe(referenceColor(id));
    },
  );

  it('gives users of different ids their own colours and one id always the same', () => {
    expect(avatarColor('u1')).toBe(avatarColor('u1'));
    expect(new Set(['u1', 'u2', 'u3', 'u4'].map(avatarColor)).size).toBeGreaterThan(1);
  });
});

describe('normaliseUser', () => {
  const raw = { id: 'u1', email: 'a@b.c', username: 'Ann', nickname: 'ann', role: 'user', discoverable: false, password: 'x', token: 'y' };

  it('keeps exactly the record fields and defaults the status to online', () => {
    expect(normaliseUser(raw)).toEqual({
      id: 'u1', email: 'a@b.c', username: 'Ann', nickname: 'ann', role: 'user', discoverable: false,
      status: 'online', avatarColor: avatarColor('u1'),
    });
  });

  it('takes the status from presenceStatus', () => {
    expect(normaliseUser({ ...raw, presenceStatus: 'idle', status: 'dnd' }).status).toBe('idle');
  });

  it('drops discoverable for a user wrapped in a login answer', () => {
    expect(userFromLoginAnswer({ user: raw, token: 't' })).not.toHaveProperty('discoverable');
    expect(userFromLoginAnswer({ user: raw }).id).toBe('u1');
  });

  it('leaves a Telegram-only account without an e-mail', () => {
    expect(normaliseUser({ id: 'u2', email: null })).not.toHaveProperty('email');
  });
});

describe('normaliseServer', () => {
  const channel = (id: string, type: string) => ({ id, type, name: id, serverId: 's1', secret: 'x' });

  it.each([
    ['no channels', [], []],
    ['only voice channels', [channel('v1', 'voice')], [['voice', 'VOICE CHANNELS', ['v1']]]],
    ['mixed channels', [channel('v1', 'voice'), channel('t1', 'text'), channel('t2', 'text'), channel('v2', 'voice')],
      [['text', 'TEXT CHANNELS', ['t1', 't2']], ['voice', 'VOICE CHANNELS', ['v1', 'v2']]]],
    ['a missing list', undefined, []],
  ])('with %s', (_case, channels, categories) => {
    const server = normaliseServer({ id: 's1', name: 'S', channels });
    expect(server.categories.map((c) => [c.id, c.name, c.channels.map((x) => x.id)])).toEqual(categories);
  });

  it('copies the record fields only, with rights false unless given', () => {
    const server = normaliseServer({ id: 's1', name: 'S', ownerId: 'u1', canManageRoles: true, members: ['u1'], channels: [channel('t1', 'text')] });
    expect(server).not.toHaveProperty('members');
    expect(server.canManageRoles).toBe(true);
    expect(server.canRecordVoice).toBe(false);
    expect(server.categories[0]?.channels[0]).not.toHaveProperty('secret');
    expect(normaliseServer({ id: 's1' }, { preview: true }).preview).toBe(true);
    expect(normaliseServer({ id: 's1' })).not.toHaveProperty('preview');
  });

  it('fills missing statistics with the defaults', () => {
    expect(normaliseServerStats({ memberCount: 3, messagesWeek: 'many' })).toEqual({
      memberCount: 3, onlineCount: 0, voiceCount: 0, messagesWeek: 0, activeMembersWeek: 0, voiceSecondsTotal: 0, messagesPerDay: [],
    });
  });
});

describe('reactions', () => {
  it.each([
    ['count 0 and two user_ids', [{ emoji: '👍', count: 0, user_ids: ['a', 'b'] }], [{ emoji: '👍', count: 2, userIds: ['a', 'b'] }]],
    ['count 3 and no ids', [{ emoji: '👍', count: 3 }], [{ emoji: '👍', count: 3, userIds: [] }]],
    ['userIds preferred over user_ids', [{ emoji: '🔥', userIds: ['a'], user_ids: ['b', 'c'] }], [{ emoji: '🔥', count: 1, userIds: ['a'] }]],
    ['a non-list userIds', [{ emoji: '🔥', userIds: 'a', user_ids: ['b'] }], [{ emoji: '🔥', count: 1, userIds: ['b'] }]],
    ['empty and non-string ids', [{ emoji: '🔥', userIds: ['', 7, 'a'] }], [{ emoji: '🔥', count: 1, userIds: ['a'] }]],
    ['no emoji', [{ count: 2, userIds: ['a'] }], []],
    ['nobody', [{ emoji: '🔥', count: 0 }], []],
    ['a count that is not finite', [{ emoji: '🔥', count: Infinity, userIds: ['a'] }], [{ emoji: '🔥', count: 1, userIds: ['a'] }]],
  ])('%s', (_case, raw, reactions) => {
    expect(normaliseReactions(raw)).toEqual(reactions);
  });

  it('adds an own reaction once and removes it down to nothing', () => {
    let list = addReaction([], '👍', 'me');
    list = addReaction(list, '👍', 'me');
    expect(list).toEqual([{ emoji: '👍', count: 1, userIds: ['me'] }]);
    list = addReaction(list, '👍', 'you');
    expect(list).toEqual([{ emoji: '👍', count: 2, userIds: ['me', 'you'] }]);
    expect(removeReaction(list, '👍', 'stranger')).toEqual(list);
    list = removeReaction(removeReaction(list, '👍', 'me'), '👍', 'you');
    expect(list).toEqual([]);
  });
});

describe('readMessagePage', () => {
  const messages = [{ id: 'm1' }, { id: 'm2' }];

  it.each([
    ['a full bare list', messages, 2, { messages, hasMore: true, nextBeforeId: 'm1' }],
    ['a short bare list', messages, 50, { messages, hasMore: false, nextBeforeId: 'm1' }],
    ['an empty bare list', [], 50, { messages: [], hasMore: false }],
    ['the object form', { messages, has_more: true, next_before_id: 'm0' }, 50, { messages, hasMore: true, nextBeforeId: 'm0' }],
    ['something else', 'oops', 50, { messages: [], hasMore: false }],
  ])('reads %s', (_case, raw, limit, page) => {
    expect(readMessagePage(raw, limit)).toEqual(page);
  });
});

describe('isSessionActive', () => {
  const session = (over: Partial<AuthSession>): AuthSession => ({
    id: 's', deviceName: '', browser: '', os: '', ip: '', lastLoginAt: '', lastSeenAt: '', expiresAt: '2030-01-01T00:00:00Z', current: false, ...over,
  });
  const now = new Date('2026-12-17T00:00:00Z');

  it.each([
    ['not revoked and not expired', {}, true],
    ['revoked', { revokedAt: '2026-01-01T00:00:00Z' }, false],
    ['expired', { expiresAt: '2026-12-16T23:59:59Z' }, false],
    ['with an unreadable expiry', { expiresAt: 'soon' }, false],
  ])('%s → %s', (_case, over, active) => {
    expect(isSessionActive(session(over), now)).toBe(active);
  });
});
