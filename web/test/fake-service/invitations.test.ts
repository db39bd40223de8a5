// @vitest-environment node
// Server invites sent to friends against a running fake: each friend who is not a member gets an
// invite of their own, joining with it brings the role it was sent with, and the preview counts
// the members.

import { expect, it } from 'vitest';
import { runningService } from './running';

const fake = runningService();
const { call, login } = fake;

it('invites friends who are not members, with their roles, and joining brings the role', async () => {
  await fake.control.reset();
  const users = ['ann@x.test', 'bob@x.test', 'cleo@x.test', 'dan@x.test'].map((email) => ({ email, password: 'password123' }));
  const ids = await fake.control.seed({
    users,
    friends: [['ann@x.test', 'bob@x.test'], ['ann@x.test', 'dan@x.test']],
    servers: [{ name: 'Club', ownerEmail: 'ann@x.test', memberEmails: ['dan@x.test'] }],
  });
  const [ann, bob] = [await login('ann@x.test'), await login('bob@x.test')];
  const serverId = ids.servers.Club!;
  const role = (await call('POST', `/servers/${serverId}/roles`, { token: ann, body: { name: 'Helper', color: '#a3d65f' } })).body as { id: string };
  const [bobId, cleoId, danId] = [ids.users['bob@x.test']!, ids.users['cleo@x.test']!, ids.users['dan@x.test']!];

  // Cleo is no friend and Dan is a member already: only Bob is invited.
  const sent = await call('POST', `/servers/${serverId}/invite-friends`, { token: ann, body: { userIds: [bobId, cleoId, danId], roles: { [bobId]: role.id } } });
  expect(sent).toEqual({ status: 200, body: { sent: 1 } });
  expect((await call('POST', `/servers/${serverId}/invite-friends`, { token: ann, body: { userIds: [bobId], roles: { [bobId]: 'r-none' } } })).status).toBe(400);
  const invitations = await fake.control.serverInvitations(bobId);
  expect(invitations.map((i) => ({ serverId: i.serverId, roleId: i.roleId }))).toEqual([{ serverId, roleId: role.id }]);
  expect(await fake.control.serverInvitations(cleoId)).toEqual([]);

  const token = invitations[0]!.token;
  expect((await call('GET', `/server-invite/${token}`)).body).toMatchObject({ id: serverId, name: 'Club', memberCount: 2 });
  expect((await call('POST', `/server-invite/${token}/join`, { token: bob })).status).toBe(200);
  expect((await call('GET', `/server-invite/${token}`)).body.memberCount).toBe(3);
  // Bob holds the invite's role; beside it only the Member role every member is given.
  const member = ((await call('GET', `/servers/${serverId}/roles`, { token: ann })).body as Array<{ id: string; name: string }>).find((r) => r.name === 'Member')!;
  const roles = (await call('GET', `/servers/${serverId}/members/roles`, { token: ann })).body as Array<{ userId: string; roleIds: string[] }>;
  expect(roles.find((m) => m.userId === bobId)?.roleIds.filter((id) => id !== member.id)).toEqual([role.id]);
});
