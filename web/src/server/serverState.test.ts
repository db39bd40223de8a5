import { beforeAll, describe, expect, it } from 'vitest';
import { chooseLanguage } from '../i18n';
import { normaliseChannel, normaliseServer, type Server } from '../core/records/server';
import type { User } from '../core/records/user';
import { activityOf, allChannels, applyServerStats, mergeServerRefresh, placeChannel, removeChannel, selectedServerTaskUsers } from './serverState';

const ids = (server: Server) => server.categories.map((c) => [c.id, c.channels.map((x) => x.id)]);
const channel = (id: string, type: 'text' | 'voice') => normaliseChannel({ id, type, name: id, serverId: 's1' });

beforeAll(async () => {
  await chooseLanguage('en');
});

describe('placing a channel by its type', () => {
  const server = normaliseServer({ id: 's1', channels: [{ id: 'general', type: 'text' }, { id: 'lounge', type: 'voice' }] });

  it.each([
    ['a voice channel turned text moves to the end of the text category, and its empty category goes', channel('lounge', 'text'), [['text', ['general', 'lounge']]]],
    ['a new voice channel joins the voice category at its end', channel('stage', 'voice'), [['text', ['general']], ['voice', ['lounge', 'stage']]]],
    ['a renamed channel keeps its category and goes to its end', { ...channel('general', 'text'), name: 'main' }, [['text', ['general']], ['voice', ['lounge']]]],
  ])('%s', (_, placed, expected) => {
    expect(ids(placeChannel(server, placed))).toEqual(expected);
  });

  it('a missing target category is made at the end with its translated name', () => {
    const voiceOnly = normaliseServer({ id: 's1', channels: [{ id: 'lounge', type: 'voice' }, { id: 'stage', type: 'voice' }] });
    const placed = placeChannel(voiceOnly, channel('lounge', 'text'));
    expect(ids(placed)).toEqual([['voice', ['stage']], ['text', ['lounge']]]);
    expect(placed.categories[1]!.name).toBe('TEXT CHANNELS');
  });

  it('deleting the last channel of a category removes the category', () => {
    expect(ids(removeChannel(server, 'lounge'))).toEqual([['text', ['general']]]);
    expect(removeChannel(server, 'nowhere')).toBe(server);
  });
});

describe('the server list and its figures', () => {
  const a = normaliseServer({ id: 'a', name: 'A', memberCount: 3, channels: [{ id: 'a1', type: 'text', unreadCount: 2 }] });
  const b = normaliseServer({ id: 'b', name: 'B', memberCount: 5, channels: [{ id: 'b1', type: 'text' }] });

  it('a refresh that lacks a held server leaves it unchanged and adds nothing new', () => {
    const fresh = normaliseServer({ id: 'a', name: 'renamed', memberCount: 9, onlineCount: 4, channels: [{ id: 'a1', type: 'text' }, { id: 'a2', type: 'voice' }] });
    const stranger = normaliseServer({ id: 'c', channels: [] });
    const merged = mergeServerRefresh([a, b], [fresh, stranger]);
    expect(merged.map((s) => s.id)).toEqual(['a', 'b']);
    expect(merged[0]).toMatchObject({ name: 'A', memberCount: 9, onlineCount: 4 });
    expect(ids(merged[0]!)).toEqual([['text', ['a1']], ['voice', ['a2']]]);
    expect(merged[1]).toBe(b);
  });

  it('statistics go into their own server only, and only the figures that are numbers', () => {
    const next = applyServerStats([a, b], 'b', { memberCount: 7, onlineCount: 2, voiceCount: 1, messagesWeek: 40, activeMembersWeek: 3, voiceSecondsTotal: 90, voiceSecondsNot: 1, onlineCount2: 'x' });
    expect(next[0]).toBe(a);
    expect(next[1]).toMatchObject({ memberCount: 7, onlineCount: 2, voiceCount: 1, messagesWeek: 40, activeMembersWeek: 3, voiceSecondsTotal: 90 });
    expect(applyServerStats([a, b], 'b', { memberCount: 'many' })).toEqual([a, b]);
    expect(applyServerStats([a, b], 'gone', { memberCount: 1 })).toEqual([a, b]);
  });

  it('a previewed server adds its channels to all channels, once', () => {
    const peek = normaliseServer({ id: 'p', channels: [{ id: 'p1', type: 'text' }] }, { preview: true });
    expect(allChannels([a, b], peek).map((c) => c.id)).toEqual(['a1', 'b1', 'p1']);
    expect(allChannels([a, b, peek], peek).map((c) => c.id)).toEqual(['a1', 'b1', 'p1']);
  });

  it('activity rows without a user are dropped; either count field is read', () => {
    expect(activityOf([{ userId: 'u1', username: 'ann', messageCount: 3, voiceSeconds: 60 }, { userId: 'u2', messages: 2 }, { username: 'nobody' }, null])).toEqual([
      { userId: 'u1', username: 'ann', messages: 3, voiceSeconds: 60 },
      { userId: 'u2', username: '', messages: 2, voiceSeconds: 0 },
    ]);
  });
});

describe('the people of the selected server', () => {
  const me: User = { id: 'me', username: 'me', nickname: 'me', status: 'online', avatarColor: '#fff', role: 'user' };
  const ann: User = { id: 'ann', username: 'Ann', nickname: 'ann', status: 'idle', avatarColor: '#000', role: 'user' };

  it('known users keep their fields with the member row’s name and picture; strangers are offline; the member comes first when missing', () => {
    const people = selectedServerTaskUsers([{ userId: 'ann', username: 'Annie', avatarUrl: '/a.png' }, { userId: 'zed-000123', username: '' }], [ann], me);
    expect(people.map((u) => u.id)).toEqual(['me', 'ann', 'zed-000123']);
    expect(people[1]).toMatchObject({ username: 'Annie', avatarUrl: '/a.png', status: 'idle', nickname: 'ann' });
    expect(people[2]).toMatchObject({ username: 'zed-0001', status: 'offline' });
    expect(people[2]!.avatarColor).toMatch(/^#/);
  });

  it('without members only the member', () => {
    expect(selectedServerTaskUsers(undefined, [ann], me)).toEqual([me]);
    expect(selectedServerTaskUsers([], [ann], me)).toEqual([me]);
  });
});
