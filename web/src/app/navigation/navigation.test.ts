import { describe, expect, it } from 'vitest';
import { locationOf, parseLastLocation } from './lastLocation';
import { mobileUrlForm, planMobileMove, readMobileEntry, rebuildStack, type MobileScreen } from './mobileHistory';
import { parseNotificationTarget, sameAppOrigin, withoutTarget } from './notificationTarget';

const HOME: MobileScreen = { name: 'home' };
const SC = (serverId: string): MobileScreen => ({ name: 'serverChannels', serverId });
const CHAT = (serverId: string, channelId: string): MobileScreen => ({ name: 'channelChat', serverId, channelId });
const DM = (userId: string): MobileScreen => ({ name: 'dmChat', userId });
const VOICE = (channelId: string): MobileScreen => ({ name: 'voice', channelId });
const serverOf = (channelId: string) => (channelId.startsWith('v') ? 's1' : undefined);
const plan = (from: MobileScreen | null, to: MobileScreen, mode: 'push' | 'replace' = 'push') =>
  planMobileMove(from, to, mode, serverOf).map((p) => `${p.op} ${p.entry.screen.name}${'serverId' in p.entry.screen ? `:${p.entry.screen.serverId}` : ''}@${p.entry.depth}`);

describe('mobile history planner', () => {
  it.each([
    ['home → a channel chat pushes the channel list, then the chat', HOME, CHAT('s1', 'c1'), ['replace home@0', 'push serverChannels:s1@1', 'push channelChat:s1@2']],
    ['channel chat → a sibling chat of the same server replaces', CHAT('s1', 'c1'), CHAT('s1', 'c2'), ['replace channelChat:s1@2']],
    ['the channel list → one of its chats pushes', SC('s1'), CHAT('s1', 'c1'), ['push channelChat:s1@2']],
    ['the same screen again replaces', DM('u1'), DM('u1'), ['replace dmChat@1']],
    ['home is top-level: replaces', DM('u1'), HOME, ['replace home@0']],
    ['a DM from another server chat rebuilds home → DM', CHAT('s1', 'c1'), DM('u2'), ['replace home@0', 'push dmChat@1']],
    ['siblings under home replace', DM('u1'), SC('s2'), ['replace serverChannels:s2@1']],
    ['a voice room of a known server goes under its channel list', HOME, VOICE('v1'), ['replace home@0', 'push serverChannels:s1@1', 'push voice@2']],
    ['a voice room of an unknown server goes under home', HOME, VOICE('x1'), ['push voice@2']],
    ['nothing seeded yet: rebuilds', null, CHAT('s1', 'c1'), ['replace home@0', 'push serverChannels:s1@1', 'push channelChat:s1@2']],
  ] as const)('%s', (_name, from, to, expected) => {
    expect(plan(from, to)).toEqual(expected);
  });

  it('replace mode writes one entry whatever the move', () => {
    expect(plan(HOME, CHAT('s1', 'c1'), 'replace')).toEqual(['replace channelChat:s1@2']);
  });

  it('a notification always builds home → parent → target', () => {
    expect(rebuildStack(CHAT('s1', 'c1'), serverOf).map((p) => p.entry.screen.name)).toEqual(['home', 'serverChannels', 'channelChat']);
    expect(rebuildStack(HOME, serverOf).map((p) => p.entry.screen.name)).toEqual(['home']);
  });

  it.each([
    [{ marker: 'quorvale-mobile-v4', depth: 2, screen: { name: 'channelChat', serverId: 's', channelId: 'c' } }, 2],
    [{ marker: 'quorvale-mobile-v4', depth: 'x', screen: { name: 'home' } }, 0],
    [{ marker: 'quorvale-mobile-v3', depth: 1, screen: { name: 'home' } }, null],
    [{ marker: 'quorvale-mobile-v4', depth: 1, screen: { name: 'dmChat' } }, null],
    [null, null],
  ])('history state %j reads as depth %s', (state, depth) => {
    expect(readMobileEntry(state)?.depth ?? null).toBe(depth);
  });

  it.each([
    [DM('u 1'), '/?mobile-dm=u%201'],
    [SC('s1'), '/?mobile-server=s1'],
    [VOICE('v1'), '/?mobile-voice=v1'],
    [{ name: 'servers' } as MobileScreen, '/?mobile-screen=servers'],
    [HOME, '/'],
  ])('%j has the address %s', (screen, url) => {
    expect(mobileUrlForm(screen)).toBe(url);
  });
});

describe('notification targets', () => {
  const HERE = 'https://app.example/s/club';
  it.each([
    ['/?channel=c1&message=m1', { kind: 'channel', channelId: 'c1', messageId: 'm1' }],
    ['/?channel=c1&discussion=p1', { kind: 'channel', channelId: 'c1', discussionId: 'p1' }],
    ['/?dm=u1', { kind: 'dm', userId: 'u1' }],
    ['/?friends=requests', { kind: 'friendRequests' }],
    ['/?call=dm%3Aa%7Cb&dm=u1', { kind: 'call', channelId: 'dm:a|b' }],
    ['https://app.example/?dm=u1', { kind: 'dm', userId: 'u1' }],
    ['https://evil.example/?dm=u1', null],
    ['https://evil.example/?friends=requests', null],
    ['https://evil.example/?channel=c1&discussion=p1&message=m1', null],
    ['http://app.example/?call=dm%3Aa%7Cb', null],
    ['//evil.example/?dm=u1', null],
    ['javascript:alert(1)//?dm=u1', null],
    ['/s/club#quorvaleNotificationTarget=%2F%3Fchannel%3Dc9', { kind: 'channel', channelId: 'c9' }],
    ['/#quorvaleNotificationTarget=https%3A%2F%2Fevil.example%2F%3Fdm%3Du1', null],
    ['/s/club', null],
  ])('%s', (url, expected) => {
    expect(parseNotificationTarget(url, HERE)).toEqual(expected);
  });

  it('opaque origins compare scheme, host and port', () => {
    expect(sameAppOrigin(new URL('quorvale://localhost/?dm=1'), new URL('quorvale://localhost/'))).toBe(true);
    expect(sameAppOrigin(new URL('quorvale://other/?dm=1'), new URL('quorvale://localhost/'))).toBe(false);
  });

  it('the address loses the target but keeps the rest', () => {
    expect(withoutTarget('https://app.example/s/club?channel=c1&message=m&keep=1#quorvaleNotificationTarget=x')).toBe('/s/club?keep=1');
  });
});

describe('last location', () => {
  it.each([
    [{ activeDmUserId: 'u1', showFriends: true, selectedServerId: 's1', showAudit: false, visibleChannelId: 'c1' }, { view: 'dm', dmUserId: 'u1' }],
    [{ activeDmUserId: null, showFriends: true, selectedServerId: 's1', showAudit: false, visibleChannelId: null }, { view: 'friends' }],
    [{ activeDmUserId: null, showFriends: false, selectedServerId: 's1', showAudit: true, visibleChannelId: null }, { view: 'audit', serverId: 's1' }],
    [{ activeDmUserId: null, showFriends: false, selectedServerId: 's1', showAudit: false, visibleChannelId: 'c2' }, { view: 'server', serverId: 's1', channelId: 'c2' }],
    [{ activeDmUserId: null, showFriends: false, selectedServerId: null, showAudit: false, visibleChannelId: null }, { view: 'home' }],
  ])('%j → %j', (input, expected) => {
    expect(locationOf(input)).toEqual(expected);
    expect(parseLastLocation(JSON.stringify(expected))).toEqual(expected);
  });

  it.each(['', 'not json', '{"view":"dm"}', '{"view":"server","serverId":""}', '[1]'])('%j is no location', (text) => {
    expect(parseLastLocation(text)).toBeNull();
  });
});
