// @vitest-environment node
// A server's history against a running fake: the routes that change channels, members, invites and
// the server itself each write their entry, and the log comes newest first a page at a time to
// members who may view it.

import { beforeEach, expect, it } from 'vitest';
import { recordAudit } from './domain/audit';
import { runningService } from './running';

const fake = runningService();
const { call, login } = fake;

let ann: string;
let bob: string;
let ids: { users: Record<string, string>; servers: Record<string, string> };

beforeEach(async () => {
  await fake.control.reset();
  ids = await fake.control.seed({
    users: ['ann@x.test', 'bob@x.test', 'cleo@x.test'].map((email) => ({ email, password: 'password123' })),
    friends: [['ann@x.test', 'cleo@x.test']],
    servers: [{ name: 'Club', ownerEmail: 'ann@x.test', memberEmails: ['bob@x.test'] }, { name: 'Open', ownerEmail: 'ann@x.test', isPublic: true }],
  });
  [ann, bob] = [await login('ann@x.test'), await login('bob@x.test')];
});

const latest = async (serverId: string) => (await call('GET', `/servers/${serverId}/audit?limit=1`, { token: ann })).body[0];

it.each([
  ['a channel made', 'channel.create', 'channel', async (s: string) => (await call('POST', `/servers/${s}/channels`, { token: ann, body: { name: 'news', type: 'text' } })).body.id, 'name: news; type: text'],
  ['a channel renamed', 'channel.update', 'channel', async (s: string) => {
    const id = (await call('POST', `/servers/${s}/channels`, { token: ann, body: { name: 'news', type: 'text' } })).body.id;
    await call('PATCH', `/channels/${id}`, { token: ann, body: { name: 'updates' } });
    return id;
  }, 'name: news → updates'],
  ['a channel removed', 'channel.delete', 'channel', async (s: string) => {
    const id = (await call('POST', `/servers/${s}/channels`, { token: ann, body: { name: 'news', type: 'text' } })).body.id;
    await call('DELETE', `/channels/${id}`, { token: ann });
    return id;
  }, 'name: news'],
  ['channel rules changed', 'channel.permissions.update', 'channel', async (s: string) => {
    const id = (await call('POST', `/servers/${s}/channels`, { token: ann, body: { name: 'staff', type: 'text' } })).body.id;
    await call('PUT', `/channels/${id}/permissions`, { token: ann, body: { roleOverrides: [] } });
    return id;
  }, '#staff'],
  ['the server renamed', 'server.update', 'server', async (s: string) => {
    await call('PATCH', `/servers/${s}`, { token: ann, body: { name: 'Club 2' } });
    return s;
  }, 'name: Club → Club 2'],
  ['a member leaving', 'member.leave', 'user', async (s: string) => {
    await call('DELETE', `/servers/${s}/members/me`, { token: bob });
    return ids.users['bob@x.test']!;
  }, ''],
  ['friends invited', 'server.invite_friends', 'server', async (s: string) => {
    await call('POST', `/servers/${s}/invite-friends`, { token: ann, body: { userIds: [ids.users['cleo@x.test']] } });
    return s;
  }, 'cleo'],
])('%s is written as %s', async (_case, action, targetType, act, details) => {
  const serverId = ids.servers.Club!;
  const targetId = await act(serverId);
  const actor = action === 'member.leave' ? 'bob' : 'ann';
  expect(await latest(serverId)).toMatchObject({ action, actorName: actor, targetType, targetId, details });
});

it('a member joining a public server or by invite is written as member.join', async () => {
  const cleo = await login('cleo@x.test');
  await call('POST', `/servers/${ids.servers.Open}/join`, { token: bob });
  expect(await latest(ids.servers.Open!)).toMatchObject({ action: 'member.join', actorName: 'bob', targetType: 'user', targetId: ids.users['bob@x.test'] });
  const invite = (await call('POST', `/servers/${ids.servers.Club}/invite`, { token: ann })).body.token;
  await call('POST', `/server-invite/${invite}/join`, { token: cleo });
  expect(await latest(ids.servers.Club!)).toMatchObject({ action: 'member.join', actorName: 'cleo', targetId: ids.users['cleo@x.test'] });
  // Joining again changes nothing and writes nothing.
  await call('POST', `/server-invite/${invite}/join`, { token: cleo });
  expect((await call('GET', `/servers/${ids.servers.Club}/audit`, { token: ann })).body.filter((e: { action: string }) => e.action === 'member.join')).toHaveLength(1);
});

it('is refused to a member who may not view it', async () => {
  expect(await call('GET', `/servers/${ids.servers.Club}/audit`, { token: bob })).toEqual({ status: 403, body: { error: 'not allowed to view audit log' } });
});

it('comes newest first, a page at a time', async () => {
  const server = fake.service.store.servers.get(ids.servers.Club!)!;
  const owner = fake.service.store.users.get(ids.users['ann@x.test']!)!;
  for (let i = 1; i <= 7; i++) recordAudit(fake.service.store, server, { action: 'channel.create', actor: owner, targetType: 'channel', targetId: `c${i}` });
  const page = async (query: string) => (await call('GET', `/servers/${server.id}/audit?${query}`, { token: ann })).body as Array<{ id: string; targetId: string }>;
  const first = await page('limit=3');
  expect(first.map((e) => e.targetId)).toEqual(['c7', 'c6', 'c5']);
  expect(first[0]).not.toHaveProperty('actorId');
  const second = await page(`limit=3&before=${first[2]!.id}`);
  expect(second.map((e) => e.targetId)).toEqual(['c4', 'c3', 'c2']);
  expect((await page(`limit=3&before=${second[2]!.id}`)).map((e) => e.targetId)).toEqual(['c1']);
  // An unknown cursor is an empty page, not the first one again; a limit that is no count is the default.
  expect(await page('before=al-none')).toEqual([]);
  expect(await page('limit=0')).toHaveLength(7);
  expect(await page('limit=abc')).toHaveLength(7);
});
