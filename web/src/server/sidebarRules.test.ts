import { describe, expect, it } from 'vitest';
import { channelBadgeCount, messagesShort, onlineOfTotal, serverUnreadTotal, voiceDuration, voiceRoster } from './sidebarRules';

describe('server unread total', () => {
  const unreads = { a: 3, b: 120, c: 2 };
  it.each([
    { name: 'all channels', visible: null, muted: [], serverMuted: false, total: 125 },
    { name: 'the visible channel left out', visible: 'b', muted: [], serverMuted: false, total: 5 },
    { name: 'muted channels left out', visible: null, muted: ['a', 'c'], serverMuted: false, total: 120 },
    { name: 'only the visible and muted channels unread', visible: 'b', muted: ['a', 'c'], serverMuted: false, total: 0 },
    { name: 'a muted server', visible: null, muted: [], serverMuted: true, total: 0 },
  ])('$name → $total', ({ visible, muted, serverMuted, total }) => {
    expect(serverUnreadTotal(['a', 'b', 'c', 'd'], unreads, { visibleChannelId: visible, mutedChannelIds: new Set(muted), serverMuted })).toBe(total);
  });

  it.each([[5, false, 5], [5, true, 0], [0, false, 0], [undefined, false, 0]])('channel badge of %s (selected %s) is %s', (count, selected, out) => {
    expect(channelBadgeCount(count, selected)).toBe(out);
  });
});

describe('voice roster', () => {
  it.each([[5, 'names'], [6, 'count']])('%i people are shown as %s', (n, kind) => {
    const roster = voiceRoster(Array.from({ length: n }, (_, i) => ({ userId: `u${i}` })));
    expect(roster.kind).toBe(kind);
    if (roster.kind === 'count') expect(roster.count).toBe(6);
  });
});

describe('voice duration', () => {
  it.each([
    [5400, [['hour', 1], ['minute', 30]]],
    [86_400, [['day', 1]]],
    [59 * 60, [['minute', 59]]],
    [-5, [['minute', 0]]],
    [Number.NaN, [['minute', 0]]],
    [31 * 86_400 + 7200, [['month', 1], ['day', 1]]],
  ])('%s s → %j', (seconds, parts) => {
    expect(voiceDuration(seconds).map((p) => [p.unit, p.value])).toEqual(parts);
  });
  it.each([[999, '999'], [1000, '1000+'], [25_000, '1000+']])('%i messages → %s', (n, text) => expect(messagesShort(n)).toBe(text));
});

describe('server sub-line', async () => {
  const { serverSubLine } = await import('./serverSubLine');
  const t = (key: string, values?: Record<string, unknown>) => `${key}:${String(values?.count ?? '')}`;
  const channels = (n: number) => [{ id: 'k', name: 'k', channels: Array.from({ length: n }, (_, i) => ({ id: `c${i}`, name: `c${i}`, type: 'text' as const })) }];
  it.each([
    [{ onlineCount: 2, voiceCount: 1, activeMembersWeek: 0, categories: channels(3) }, 'en', 'serverSidebar.onlineCount:2 · serverSidebar.voiceCount:1'],
    [{ onlineCount: 0, voiceCount: 0, activeMembersWeek: 0, categories: channels(11) }, 'ru', 'serverSidebar.channels_many:11'],
    [{ onlineCount: 0, voiceCount: 0, activeMembersWeek: 0, categories: channels(11) }, 'en', 'serverSidebar.channels_many:11'],
    [{ onlineCount: 0, voiceCount: 0, activeMembersWeek: 0, categories: channels(21) }, 'ru', 'serverSidebar.channels_one:21'],
  ])('%j in %s → %s', (server, language, line) => expect(serverSubLine(server as never, t, language)).toBe(line));
});

describe('create channel overrides', async () => {
  const { roleOverridesFor } = await import('./createChannel');
  it('a private channel with no role checked is hidden from every role; a public one has no rules', () => {
    expect(roleOverridesFor(true, ['r1', 'r2'], new Set())).toEqual([
      { roleId: 'r1', canView: false, canSendMessages: null, canJoinVoice: null, canSpeakVoice: null },
      { roleId: 'r2', canView: false, canSendMessages: null, canJoinVoice: null, canSpeakVoice: null },
    ]);
    expect(roleOverridesFor(true, ['r1', 'r2'], new Set(['r2'])).map((o) => o.canView)).toEqual([false, true]);
    expect(roleOverridesFor(false, ['r1'], new Set(['r1']))).toEqual([]);
  });
});

describe('online of total', () => {
  const users = [{ status: 'online' }, { status: 'idle' }, { status: 'offline' }, { status: null }];
  it.each([
    { name: 'the statistics win', stats: { onlineCount: 5, memberCount: 9 }, online: 5, total: 9 },
    { name: 'a real 0 online is kept', stats: { onlineCount: 0, memberCount: 9 }, online: 0, total: 9 },
    { name: 'no statistics: the users list', stats: {}, online: 2, total: 4 },
    { name: 'an unreadable figure counts as missing', stats: { onlineCount: 'x', memberCount: Number.NaN }, online: 2, total: 4 },
  ])('$name', ({ stats, online, total }) => {
    expect(onlineOfTotal(stats, users)).toEqual({ online, total });
  });
});
