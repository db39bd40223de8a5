import '../i18n';
import i18next from 'i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { foundStatus, parseFoundMessages, parseSearchResult, searchAllMessages, searchPeopleAndServers, searchQueryOf } from './globalSearch';

describe('the people-and-servers search', () => {
  it.each([
    ['', null],
    ['a', null],
    ['@b', null],
    ['@@', null],
    ['  @bo ', '@bo'],
    ['bo', 'bo'],
    ['@@b', '@@b'],
  ])('asks for %j as %j', (text, sent) => {
    expect(searchQueryOf(text)).toBe(sent);
  });

  it.each([
    [{ status: 'dnd', online: true }, 'dnd'],
    [{ status: 'offline', online: true }, 'offline'],
    [{ status: 'busy', online: true }, 'online'],
    [{ status: '', online: false }, 'offline'],
  ])('reads %j as %s', (person, status) => {
    expect(foundStatus(person)).toBe(status);
  });

  it('keeps what it can of an answer and drops entries without an id', () => {
    expect(parseSearchResult({ users: [{ id: 'u1', username: 'ann', nickname: 'ann_n', online: true }, { username: 'ghost' }], servers: [{ id: 's1', name: 'Hikes', username: 'hikes', memberCount: 3, color: '#fff' }, 7] }))
      .toEqual({ users: [{ id: 'u1', username: 'ann', nickname: 'ann_n', status: '', online: true }], servers: [{ id: 's1', name: 'Hikes', username: 'hikes', memberCount: 3, color: '#fff' }] });
    expect(parseSearchResult('nope')).toEqual({ users: [], servers: [] });
  });
});

describe('the service\'s searches', () => {
  afterEach(() => vi.unstubAllGlobals());

  function stub(answer: () => Promise<Response>) {
    const sent: Array<{ url: string; init: RequestInit }> = [];
    vi.stubGlobal('fetch', vi.fn((url: string, init: RequestInit) => {
      sent.push({ url, init });
      return answer();
    }));
    return sent;
  }

  it.each([
    { name: 'people and servers', run: (s: AbortSignal) => searchPeopleAndServers('@ann lee', s), url: '/api/search?q=%40ann+lee' },
    { name: 'messages', run: (s: AbortSignal) => searchAllMessages(`tent${'x'.repeat(120)}`, s), url: `/api/messages/search?q=tent${'x'.repeat(96)}&limit=60` },
  ])('$name asks only for the text (and the limit) in the address', async ({ run, url }) => {
    const sent = stub(async () => Response.json([]));
    await run(new AbortController().signal);
    expect(sent).toHaveLength(1);
    expect(sent[0]!.url).toBe(`${location.origin}${url}`);
    expect(new URL(sent[0]!.url).searchParams.has('token')).toBe(false);
    expect(sent[0]!.init.credentials).toBe('include');
  });

  it('a failed message search says so in the member\'s language', async () => {
    await i18next.changeLanguage('en');
    stub(async () => new Response('{}', { status: 500 }));
    await expect(searchAllMessages('tent', new AbortController().signal)).rejects.toThrow('Could not search messages');
  });

  it('keeps the found messages it can read', () => {
    const message = { id: 'm1', authorId: 'u1', content: 'tent', timestamp: '2026-01-01T00:00:00.000Z' };
    expect(parseFoundMessages([
      { scope: 'dm', userId: 'u1', message },
      { scope: 'channel', channelId: 'c1', message },
      { scope: 'dm', message },
      { scope: 'channel', channelId: 'c1', message: { content: 'no id' } },
      { scope: 'server', channelId: 'c1', message },
      'junk',
    ]).map((m) => [m.scope, m.userId ?? m.channelId, m.message.id])).toEqual([['dm', 'u1', 'm1'], ['channel', 'c1', 'm1']]);
    expect(parseFoundMessages({ not: 'a list' })).toEqual([]);
  });
});
