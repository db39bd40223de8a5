import { describe, expect, it } from 'vitest';
import type { Message } from '../core/records/message';
import type { DmConversation } from '../core/records/people';
import type { Channel, Server } from '../core/records/server';
import { chatAndServerItems, channelItems, messageItems, searchView, withFoundMessage, type SearchSpace, type ServerMessageHit } from './globalSearchModel';
import { NO_RESULTS, type GlobalSearchResult } from './globalSearch';
import { isSearchShortcut, shortcutLabel } from './GlobalSearch';
import { queryTokens } from './searchMatch';
import { tabScrollStep } from './SearchFilterTabs';

function row(id: string, username: string, fields: Partial<DmConversation> = {}): DmConversation {
  return { otherUserId: id, username, nickname: '', preview: '', unreadCount: 0, ...fields };
}

function channel(id: string, name: string, type: 'text' | 'voice' = 'text'): Channel {
  return { id, name, type, serverId: '', private: false, unreadCount: 0, canSendMessages: true, canJoinVoice: true, canSpeakVoice: true };
}

function server(id: string, name: string, username: string, channels: Channel[]): Server {
  return {
    id, name, username, acronym: name.slice(0, 2).toUpperCase(), color: '#fff', isPublic: false, isMember: true, memberCount: 2, onlineCount: 0, voiceCount: 0, unreadCount: 0, ownerId: 'me',
    categories: [{ id: 'text', name: 'Text', channels: channels.filter((c) => c.type === 'text') }, { id: 'voice', name: 'Voice', channels: channels.filter((c) => c.type === 'voice') }],
  } as Server;
}

function msg(id: string, authorId: string, content: string, timestamp: string, fields: Partial<Message> = {}): Message {
  return { id, authorId, authorUsername: authorId === 'me' ? '' : authorId, content, timestamp, reactions: [], ...fields };
}

const t = (key: string, values?: Record<string, unknown>) => (values?.body !== undefined ? `${key}(${String(values.body)})` : key);

function space(fields: Partial<SearchSpace> = {}): SearchSpace {
  return {
    currentUser: { id: 'me', username: 'me', nickname: 'Me' },
    conversationRows: [], friendUsers: [], dmMessages: {}, servers: [], channelMessages: {}, channelUnreads: {}, voiceOccupancy: {}, users: [], t,
    ...fields,
  };
}

const ids = (items: ReadonlyArray<{ id: string }>) => items.map((i) => i.id);

describe('chats and servers', () => {
  const rows = [row('u-ann', 'anna'), row('u-bo', 'boris', { nickname: 'bo', preview: 'see you at anna place' }), row('u-fr', 'annette', { isEmpty: true })];
  const mine = [server('s1', 'Annals', 'annals', []), server('s2', 'Books', 'books', [])];
  const found: GlobalSearchResult = {
    users: [
      { id: 'u-ann', username: 'anna', nickname: '', status: '', online: true },
      { id: 'u-fr', username: 'annette', nickname: '', status: '', online: false },
      { id: 'me', username: 'me-anna', nickname: '', status: '', online: true },
      { id: 'u-new', username: 'annika', nickname: 'nika', status: 'idle', online: true },
    ],
    servers: [{ id: 's1', name: 'Annals', username: 'annals', memberCount: 2 }, { id: 's9', name: 'Anna fans', username: 'annafans', memberCount: 40 }],
  };

  it('takes conversations and my servers in turn when nothing is typed', () => {
    expect(ids(chatAndServerItems(space({ conversationRows: rows, servers: mine }), [], NO_RESULTS))).toEqual(['dm:u-ann', 'server:s1', 'dm:u-bo', 'server:s2', 'dm:u-fr']);
  });

  it('lists a friend and a conversation once, never me, and servers of mine once; best first', () => {
    const items = chatAndServerItems(space({ conversationRows: rows, servers: mine, friendUsers: [{ id: 'u-fr' }] }), queryTokens('ann'), found);
    expect(ids(items)).toEqual(['dm:u-ann', 'server:s1', 'dm:u-fr', 'user:u-new', 'server:s9', 'dm:u-bo']);
    expect(items.map((i) => i.score)).toEqual([18, 18, 18, 18, 18, 12]);
  });

  it('drops a global person who is a friend even without a conversation row yet', () => {
    const items = chatAndServerItems(space({ friendUsers: [{ id: 'u-new' }] }), queryTokens('ann'), found);
    expect(ids(items).filter((id) => id.startsWith('user:'))).toEqual(['user:u-ann', 'user:u-fr']);
  });
});

describe('channels', () => {
  const srv = server('s1', 'Hikes', 'hikes', [channel('c1', 'елки'), channel('c2', 'Lounge', 'voice'), channel('c3', 'general')]);

  it.each<[string, string[]]>([
    ['ёлки', ['channel:c1']],
    ['#елки', ['channel:c1']],
    ['voice', ['channel:c2']],
    ['голос', ['channel:c2']],
    ['hikes text', ['channel:c1', 'channel:c3']],
    ['Пока тихо', ['channel:c1', 'channel:c3']],
    ['nothing-like-it', []],
  ])('%j finds %j', (query, found) => {
    expect(ids(channelItems(space({ servers: [srv] }), queryTokens(query)))).toEqual(found);
  });

  it('finds a channel by its newest message and ranks the name above it', () => {
    const s = space({ servers: [srv], channelMessages: { c3: [msg('m1', 'kim', 'who brings the elk map', '2026-01-01T10:00:00.000Z')] } });
    const items = channelItems(s, queryTokens('kim'));
    expect(ids(items)).toEqual(['channel:c3']);
    expect(items[0]).toMatchObject({ kind: 'channel', preview: 'kim: who brings the elk map', categoryName: 'Text' });
  });
});

describe('messages', () => {
  const dmRow = row('u-ann', 'anna');
  const srv = server('s1', 'Hikes', 'hikes', [channel('c1', 'general')]);
  const base = {
    conversationRows: [dmRow],
    servers: [srv],
    dmMessages: {
      'u-ann': [
        msg('d1', 'u-ann', 'tent   for\nsaturday', '2026-01-01T10:00:00.000Z'),
        msg('d2', 'me', 'my tent is big', '2026-01-02T10:00:00.000Z'),
        msg('d3', 'u-ann', 'tent gone', '2026-01-03T10:00:00.000Z', { deleted: true }),
        msg('d4', 'u-ann', '', '2026-01-04T10:00:00.000Z', { attachmentName: 'tent.pdf' }),
      ],
    },
    channelMessages: { c1: [msg('c-1', 'kim', '', '2026-01-05T10:00:00.000Z', { attachmentName: 'tent-plan.png' })] },
  };

  it('gathers loaded messages, skips deleted ones and conversation files without words, prefixes mine', () => {
    const items = messageItems(space(base), 'tent', []);
    // The text starting with the word ranks first; of equal scores the newer comes first.
    expect(items.map((i) => [i.id, i.text, i.score])).toEqual([
      ['message:dm:u-ann:d1', 'tent for saturday', 18],
      ['message:channel:c1:c-1', 'tent-plan.png', 12],
      ['message:dm:u-ann:d2', 'homeMessenger.youPrefix(my tent is big)', 12],
    ]);
  });

  it('adds the service\'s hits for known conversations and my channels only, each message once', () => {
    const hits: ServerMessageHit[] = [
      { scope: 'dm', userId: 'u-ann', message: msg('d1', 'u-ann', 'tent   for\nsaturday', '2026-01-01T10:00:00.000Z') },
      { scope: 'dm', userId: 'u-ann', message: msg('d0', 'u-ann', 'old tent', '2025-06-01T10:00:00.000Z') },
      { scope: 'dm', userId: 'u-stranger', message: msg('x1', 'u-stranger', 'tent', '2026-02-01T10:00:00.000Z') },
      { scope: 'channel', channelId: 'c-elsewhere', message: msg('x2', 'kim', 'tent', '2026-02-01T10:00:00.000Z') },
      { scope: 'channel', channelId: 'c1', message: msg('c-0', 'kim', 'tentative plan', '2025-12-01T10:00:00.000Z') },
      { scope: 'channel', channelId: 'c1', message: msg('c-9', 'kim', 'no longer matching', '2026-03-01T10:00:00.000Z') },
    ];
    expect(ids(messageItems(space(base), 'tent', hits))).toEqual([
      'message:dm:u-ann:d1', 'message:channel:c1:c-0', 'message:channel:c1:c-1', 'message:dm:u-ann:d2', 'message:dm:u-ann:d0',
    ]);
  });

  it('cuts long texts to 118 characters and the list to 60', () => {
    const long = `tent ${'x'.repeat(200)}`;
    const many = Array.from({ length: 70 }, (_, i) => ({ scope: 'channel' as const, channelId: 'c1', message: msg(`h${i}`, 'kim', long, `2026-01-01T10:${String(i % 60).padStart(2, '0')}:00.000Z`) }));
    const items = messageItems(space({ ...base, dmMessages: {}, channelMessages: {} }), 'tent', many);
    expect(items).toHaveLength(60);
    expect(items[0]!.text).toHaveLength(119);
    expect(items[0]!.text.endsWith('…')).toBe(true);
  });

  it('searches with the first 100 characters of the query', () => {
    const query = `tent${' '.repeat(96)}zzz`;
    expect(ids(messageItems(space(base), query, []))).toContain('message:dm:u-ann:d1');
  });
});

describe('sections', () => {
  const rows = Array.from({ length: 10 }, (_, i) => row(`u${i}`, `user${i}`));
  const srv = server('s1', 'Hikes', 'hikes', [channel('c1', 'hikers')]);

  it.each(['', '   ', '#a', '@'])('%j shows only the first 8 conversations as recent', (query) => {
    const view = searchView(space({ conversationRows: rows, servers: [srv] }), { ready: false, query, found: NO_RESULTS, hits: [], filter: 'all' });
    expect(view.sections.map((s) => [s.key, s.items.length])).toEqual([['recent', 8]]);
  });

  it('shows the sections in order with their counts, and one filter alone', () => {
    const s = space({ conversationRows: rows, servers: [srv] });
    const input = { ready: true, query: 'hike', found: NO_RESULTS, hits: [], filter: 'all' as const };
    const all = searchView(s, input);
    expect(all.sections.map((x) => x.key)).toEqual(['channels', 'servers']);
    expect(all.counts).toEqual({ all: 2, chats: 0, messages: 0, channels: 1, servers: 1 });
    expect(searchView(s, { ...input, filter: 'servers' }).sections.map((x) => x.key)).toEqual(['servers']);
    expect(searchView(s, { ...input, filter: 'chats' }).sections).toEqual([]);
  });

  it.each([
    ['the panel\'s 12', undefined, 12],
    ['limits given to it', { recent: 0, chats: 25, messages: 25, channels: 25, servers: 25 }, 25],
  ])('keeps at most %s chats', (_, limits, kept) => {
    const view = searchView(space({ conversationRows: Array.from({ length: 30 }, (_, i) => row(`u${i}`, `user${i}`)) }), { ready: true, query: 'user', found: NO_RESULTS, hits: [], filter: 'all', limits });
    expect(view.counts.chats).toBe(kept);
  });
});

describe('a found message opened', () => {
  const held = msg('m2', 'kim', 'later', '2026-01-02T10:00:00.000Z');
  const state = { dmMessages: { 'u-ann': [held] }, channelMessages: { c1: [held] } };
  const found = (scope: 'dm' | 'channel', targetId: string, message: Message) =>
    messageItems(space({ conversationRows: [row('u-ann', 'anna')], servers: [server('s1', 'Hikes', 'hikes', [channel('c1', 'general')])] }), 'tent', [
      scope === 'dm' ? { scope, userId: targetId, message } : { scope, channelId: targetId, message },
    ])[0]!;

  it.each([
    ['a conversation', 'dm', 'u-ann', 'dmMessages'],
    ['a channel', 'channel', 'c1', 'channelMessages'],
  ] as const)('joins %s\'s list at its place in time, the other lists untouched', (_, scope, target, field) => {
    const next = withFoundMessage(state, found(scope, target, msg('m1', 'kim', 'tent', '2026-01-01T10:00:00.000Z')));
    expect((next[field] as Record<string, Message[]>)[target]!.map((m) => m.id)).toEqual(['m1', 'm2']);
    const other = field === 'dmMessages' ? 'channelMessages' : 'dmMessages';
    expect(next[other]).toBe(state[other]);
  });

  it('leaves a chat not read yet to its own pages, and a list that holds it as it was', () => {
    const empty: Pick<SearchSpace, 'dmMessages' | 'channelMessages'> = { dmMessages: {}, channelMessages: {} };
    expect(withFoundMessage(empty, found('channel', 'c1', msg('m1', 'kim', 'tent', '2026-01-01T10:00:00.000Z')))).toBe(empty);
    expect(withFoundMessage(state, found('dm', 'u-ann', { ...held, content: 'tent' }))).toBe(state);
  });
});

describe('the shortcut', () => {
  const key = (fields: Partial<KeyboardEvent>) => ({ key: 'f', code: 'KeyF', ctrlKey: false, metaKey: false, altKey: false, ...fields });
  it.each<[string, Partial<KeyboardEvent>, boolean]>([
    ['Ctrl+F', { ctrlKey: true }, true],
    ['Cmd+F', { metaKey: true }, true],
    ['Ctrl+Shift+F', { ctrlKey: true, key: 'F' }, true],
    ['Ctrl+F on a Russian layout', { ctrlKey: true, key: 'а' }, true],
    ['Ctrl+Alt+F', { ctrlKey: true, altKey: true }, false],
    ['F alone', {}, false],
    ['Ctrl+G', { ctrlKey: true, key: 'g', code: 'KeyG' }, false],
  ])('%s: %s', (_name, fields, opens) => {
    expect(isSearchShortcut(key(fields))).toBe(opens);
  });

  it.each([['MacIntel', 'Cmd+F'], ['Linux x86_64', 'Ctrl+F'], ['Win32', 'Ctrl+F'], ['', 'Ctrl+F']])('the trigger on %j names %s', (platform, label) => {
    expect(shortcutLabel(platform)).toBe(label);
  });

  it.each([[100, 150], [312.5, 150], [400, 192]])('a tab strip %d px wide scrolls by %d px', (width, step) => {
    expect(tabScrollStep(width)).toBe(step);
  });
});
