import { describe, expect, it } from 'vitest';
import type { Server } from '../../core/records/server';
import { screenOfMobileAddress } from '../navigation/mobileStack';
import { headerCollapsed, mobileServerChannelRows, serverTopBarScrolled, mobileUnreadServers, russianMembers, splitChannelRows, voiceFaces } from './mobileRows';
import { screenOfNav } from './useMobileShell';
import { EMPTY_NAV } from '../shell/state';

const server = {
  id: 's1', name: 'Club', categories: [{ id: 'c', name: 'All', channels: [
    { id: 'general', name: 'general', type: 'text' },
    { id: 'random', name: 'random', type: 'text' },
    { id: 'lounge', name: 'Lounge', type: 'voice' },
  ] }],
} as unknown as Server;

describe('Russian member counts', () => {
  it.each([
    [1, 'участник'], [2, 'участника'], [4, 'участника'], [5, 'участников'], [11, 'участников'], [12, 'участников'],
    [14, 'участников'], [21, 'участник'], [22, 'участника'], [111, 'участников'], [0, 'участников'],
  ])('%i → %s', (n, word) => expect(russianMembers(n)).toBe(word));
});

describe('voice room faces', () => {
  const people = ['a', 'b', 'c', 'me', 'd', 'e', 'f'].map((userId) => ({ userId }));
  it('shows five of seven and counts the other two, the member first while in the call', () => {
    expect(voiceFaces(people, 'me', true)).toEqual({ shown: ['me', 'a', 'b', 'c', 'd'].map((userId) => ({ userId })), more: 2 });
    expect(voiceFaces(people, 'me', false).shown.map((p) => p.userId)).toEqual(['a', 'b', 'c', 'me', 'd']);
    expect(voiceFaces(people.slice(0, 3), 'me', false).more).toBe(0);
  });
});

describe('server screen rows', () => {
  it('counts no unread messages for the channel on screen or a muted one, and splits text from voice', () => {
    const rows = mobileServerChannelRows(server, {
      unreads: { general: 3, random: 2, lounge: 1 },
      occupancy: { lounge: [{ userId: 'u1' }] },
      visibleChannelId: 'general',
      mutedChannelIds: new Set(['random']),
      liveChannelId: 'lounge',
    });
    expect(rows.map((r) => [r.channel.id, r.unread, r.participants.length, r.live])).toEqual([
      ['general', 0, 0, false], ['random', 0, 0, false], ['lounge', 1, 1, true],
    ]);
    const split = splitChannelRows(rows);
    expect(split.mobileTextChannelRows.map((r) => r.channel.id)).toEqual(['general', 'random']);
    expect(split.mobileVoiceChannelRows.map((r) => r.channel.id)).toEqual(['lounge']);
  });

  it('totals a server’s unread messages, none for a muted server', () => {
    const unreads = { general: 3, random: 2 };
    expect(mobileUnreadServers([server], unreads, null, { channelIds: new Set(), serverIds: new Set() })).toEqual({ s1: 5 });
    expect(mobileUnreadServers([server], unreads, null, { channelIds: new Set(), serverIds: new Set(['s1']) })).toEqual({ s1: 0 });
  });
});

describe('screens from addresses and from the selection', () => {
  const serverOf = (id: string) => (id === 'general' ? 's1' : undefined);
  it.each([
    ['?mobile-dm=u1', { name: 'dmChat', userId: 'u1' }],
    ['?mobile-server=s1', { name: 'serverChannels', serverId: 's1' }],
    ['?mobile-channel=general', { name: 'channelChat', serverId: 's1', channelId: 'general' }],
    // A channel no loaded server holds is not a mobile address.
    ['?mobile-channel=gone', null],
    ['?mobile-voice=lounge', { name: 'voice', channelId: 'lounge' }],
    ['?mobile-screen=profile', { name: 'profile' }],
    ['?mobile-screen=elsewhere', null],
    ['', null],
  ])('%s', (search, screen) => expect(screenOfMobileAddress(search, serverOf)).toEqual(screen));

  it.each([
    [{}, { name: 'home' }],
    [{ activeDmUserId: 'u1' }, { name: 'dmChat', userId: 'u1' }],
    [{ selectedServerId: 's1' }, { name: 'serverChannels', serverId: 's1' }],
    [{ selectedServerId: 's1', selectedChannelId: 'general' }, { name: 'channelChat', serverId: 's1', channelId: 'general' }],
    [{ selectedServerId: 's1', selectedChannelId: 'lounge' }, { name: 'voice', channelId: 'lounge' }],
    [{ selectedServerId: 'gone' }, { name: 'home' }],
  ])('selection %j', (nav, screen) => expect(screenOfNav({ ...EMPTY_NAV, ...nav }, [server])).toEqual(screen));
});

describe('home header fold', () => {
  it.each([
    [false, 40, false], [false, 41, true], [true, 11, true], [true, 10, false], [true, 0, false], [false, 0, false],
  ])('collapsed %s at %i px → %s', (collapsed, top, next) => expect(headerCollapsed(collapsed, top)).toBe(next));
});

describe('the server screen\'s top bar', () => {
  it.each([
    [57, null, false],
    [58, null, true],
    [60, 100, false],
    [61, 100, true],
    [0, 0, false],
  ])('scrolled %i px with a hero of %s px looks scrolled: %s', (top, hero, scrolled) => expect(serverTopBarScrolled(top, hero)).toBe(scrolled));
});
