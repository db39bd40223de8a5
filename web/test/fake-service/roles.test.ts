// @vitest-environment node
// Roles and assignments against a running fake: who may change what (the owner, a member who
// manages roles, a plain member), the built-in roles' names and the owner's locked rights, and what
// a deleted role leaves behind.

import { beforeEach, describe, expect, it } from 'vitest';
import { runningService } from './running';

const fake = runningService();
const { call, login } = fake;

interface Space {
  serverId: string;
  tokens: Record<'ann' | 'bob' | 'cleo', string>;
  ids: Record<'ann' | 'bob' | 'cleo', string>;
  roles: Record<'Owner' | 'Member' | 'Manager' | 'Pinner', string>;
}

let space: Space;

// Ann owns the club; Bob holds "Manager" (manage roles, and the Member rights); Cleo is a member.
beforeEach(async () => {
  await fake.control.reset();
  const emails = { ann: 'ann@x.test', bob: 'bob@x.test', cleo: 'cleo@x.test' };
  const seeded = await fake.control.seed({
    users: Object.values(emails).map((email) => ({ email, password: 'password123' })),
    servers: [{ name: 'Club', ownerEmail: emails.ann, memberEmails: [emails.bob, emails.cleo] }],
  });
  const serverId = seeded.servers.Club!;
  const tokens = { ann: await login(emails.ann), bob: await login(emails.bob), cleo: await login(emails.cleo) };
  const ids = { ann: seeded.users[emails.ann]!, bob: seeded.users[emails.bob]!, cleo: seeded.users[emails.cleo]! };
  const made = async (name: string, rights: Record<string, boolean>) => (await call('POST', `/servers/${serverId}/roles`, { token: tokens.ann, body: { name, color: '#e67e22', ...rights } })).body.id as string;
  const manager = await made('Manager', { canManageRoles: true, canSendMessages: true });
  const pinner = await made('Pinner', { canPinMessages: true });
  const listed = (await call('GET', `/servers/${serverId}/roles`, { token: tokens.ann })).body as Array<{ id: string; name: string }>;
  const idOf = (name: string) => listed.find((r) => r.name === name)!.id;
  expect((await call('PUT', `/servers/${serverId}/members/${ids.bob}/roles`, { token: tokens.ann, body: { roleIds: [manager] } })).status).toBe(200);
  space = { serverId, tokens, ids, roles: { Owner: idOf('Owner'), Member: idOf('Member'), Manager: manager, Pinner: pinner } };
});

const role = (overrides: Record<string, unknown> = {}) => ({ name: 'Helper', color: '#a3d65f', canSendMessages: true, ...overrides });

describe('who may change roles', () => {
  type Who = 'ann' | 'bob' | 'cleo';
  const cases: Array<[string, Who, string, (s: Space) => string, (s: Space) => unknown, number, string | null]> = [
    ['a plain member may not create', 'cleo', 'POST', (s) => `/servers/${s.serverId}/roles`, () => role(), 403, 'not allowed to manage roles'],
    ['a plain member may not assign', 'cleo', 'PUT', (s) => `/servers/${s.serverId}/members/${s.ids.cleo}/roles`, (s) => ({ roleIds: [s.roles.Member] }), 403, 'not allowed to manage roles'],
    ['a plain member may not delete', 'cleo', 'DELETE', (s) => `/servers/${s.serverId}/roles/${s.roles.Pinner}`, () => undefined, 403, 'not allowed to manage roles'],
    ['a manager creates within their own rights', 'bob', 'POST', (s) => `/servers/${s.serverId}/roles`, () => role(), 201, null],
    ['a manager may not grant a right they lack', 'bob', 'POST', (s) => `/servers/${s.serverId}/roles`, () => role({ canPinMessages: true }), 403, 'cannot grant permissions beyond your own'],
    ['a manager may not turn on a right they lack', 'bob', 'PUT', (s) => `/servers/${s.serverId}/roles/${s.roles.Member}`, () => ({ ...role({ name: 'Member', canDeleteMessages: true }) }), 403, 'cannot grant permissions beyond your own'],
    ['a manager may not assign a role with a right they lack', 'bob', 'PUT', (s) => `/servers/${s.serverId}/members/${s.ids.cleo}/roles`, (s) => ({ roleIds: [s.roles.Member, s.roles.Pinner] }), 403, 'cannot grant permissions beyond your own'],
    ['a manager may not edit the Owner role', 'bob', 'PUT', (s) => `/servers/${s.serverId}/roles/${s.roles.Owner}`, () => role({ name: 'Owner' }), 403, 'forbidden'],
    ['the owner may grant anything', 'ann', 'POST', (s) => `/servers/${s.serverId}/roles`, () => role({ canRecordVoice: true, canViewAuditLog: true }), 201, null],
    ['no new role takes a built-in name', 'ann', 'POST', (s) => `/servers/${s.serverId}/roles`, () => role({ name: ' owner ' }), 400, 'invalid request'],
    ['in any case', 'ann', 'POST', (s) => `/servers/${s.serverId}/roles`, () => role({ name: 'MEMBER' }), 400, 'invalid request'],
    ['no role is renamed to one', 'ann', 'PUT', (s) => `/servers/${s.serverId}/roles/${s.roles.Pinner}`, () => role({ name: 'Owner' }), 400, 'invalid request'],
    ['a built-in role keeps its name', 'ann', 'PUT', (s) => `/servers/${s.serverId}/roles/${s.roles.Member}`, () => role({ name: 'Everyone' }), 400, 'invalid request'],
    ['a built-in role is never deleted', 'ann', 'DELETE', (s) => `/servers/${s.serverId}/roles/${s.roles.Member}`, () => undefined, 400, 'invalid request'],
    ['a name of blanks is refused', 'ann', 'POST', (s) => `/servers/${s.serverId}/roles`, () => role({ name: '   ' }), 400, 'role name must be 1-64 characters'],
    ['a name past 64 characters is refused', 'ann', 'POST', (s) => `/servers/${s.serverId}/roles`, () => role({ name: 'x'.repeat(65) }), 400, 'role name must be 1-64 characters'],
    ['a colour is #rrggbb', 'ann', 'POST', (s) => `/servers/${s.serverId}/roles`, () => role({ color: 'red' }), 400, 'color must be #rrggbb'],
    ['nobody is given the Owner role', 'ann', 'PUT', (s) => `/servers/${s.serverId}/members/${s.ids.cleo}/roles`, (s) => ({ roleIds: [s.roles.Owner] }), 403, 'forbidden'],
    ['the owner’s roles are pinned', 'ann', 'PUT', (s) => `/servers/${s.serverId}/members/${s.ids.ann}/roles`, (s) => ({ roleIds: [s.roles.Pinner] }), 403, 'forbidden'],
    ['only the server’s roles are given', 'ann', 'PUT', (s) => `/servers/${s.serverId}/members/${s.ids.cleo}/roles`, () => ({ roleIds: ['r-none'] }), 400, 'invalid request'],
    ['a manager assigns within their own rights', 'bob', 'PUT', (s) => `/servers/${s.serverId}/members/${s.ids.cleo}/roles`, (s) => ({ roleIds: [s.roles.Member] }), 200, null],
  ];
  it.each(cases)('%s', async (_name, who, method, path, body, status, error) => {
    const answer = await call(method, path(space), { token: space.tokens[who], body: body(space) });
    expect(answer.status).toBe(status);
    if (error) expect(answer.body).toEqual({ error });
  });
});

it('the Owner role keeps its locked rights, and the roles answer names the built-in ones each member holds', async () => {
  const { serverId, tokens, ids, roles } = space;
  const saved = await call('PUT', `/servers/${serverId}/roles/${roles.Owner}`, { token: tokens.ann, body: { name: 'Owner', color: '#112233', canManageRoles: false, canRecordVoice: false, canSendMessages: false } });
  expect(saved.status).toBe(200);
  expect(saved.body).toMatchObject({ color: '#112233', canManageRoles: true, canRecordVoice: true, canDeleteMessages: true, canSendMessages: false });
  const held = (await call('GET', `/servers/${serverId}/members/roles`, { token: tokens.cleo })).body as Array<{ userId: string; username: string; roleIds: string[] }>;
  expect(held.find((m) => m.userId === ids.ann)?.roleIds).toEqual([roles.Owner, roles.Member]);
  expect(held.find((m) => m.userId === ids.bob)).toMatchObject({ username: expect.any(String), roleIds: [roles.Member, roles.Manager] });
  expect(held.find((m) => m.userId === ids.cleo)?.roleIds).toEqual([roles.Member]);
});

it('a deleted role leaves no member holding it and no channel rule for it, and every change is in the history', async () => {
  const { serverId, tokens, ids, roles } = space;
  expect((await call('PUT', `/servers/${serverId}/members/${ids.cleo}/roles`, { token: tokens.ann, body: { roleIds: [roles.Member, roles.Pinner] } })).status).toBe(200);
  const tags = (await call('GET', `/servers/${serverId}/role-tags`, { token: tokens.cleo })).body as Array<{ userId: string; roleName: string }>;
  expect(tags.find((t) => t.userId === ids.cleo)?.roleName).toBe('Pinner');
  const channel = (await call('POST', `/servers/${serverId}/channels`, { token: tokens.ann, body: { name: 'pins', type: 'text', roleOverrides: [{ roleId: roles.Pinner, canView: true, canSendMessages: null, canJoinVoice: null, canSpeakVoice: null }] } })).body as { id: string };
  expect((await call('DELETE', `/servers/${serverId}/roles/${roles.Pinner}`, { token: tokens.ann })).status).toBe(200);

  const held = (await call('GET', `/servers/${serverId}/members/roles`, { token: tokens.ann })).body as Array<{ userId: string; roleIds: string[] }>;
  expect(held.find((m) => m.userId === ids.cleo)?.roleIds).toEqual([roles.Member]);
  expect((await call('GET', `/channels/${channel.id}/permissions`, { token: tokens.ann })).body).toEqual([]);
  const tagsAfter = (await call('GET', `/servers/${serverId}/role-tags`, { token: tokens.cleo })).body as Array<{ userId: string; roleName: string }>;
  expect(tagsAfter.find((t) => t.userId === ids.cleo)?.roleName).toBe('Member');
  const audit = (await call('GET', `/servers/${serverId}/audit`, { token: tokens.ann })).body as Array<{ action: string; targetId: string }>;
  const entries = audit.map((e) => [e.action, e.targetId]);
  expect(entries[0]).toEqual(['role.delete', roles.Pinner]);
  expect(entries).toContainEqual(['member.roles.update', ids.cleo]);
  expect(entries).toContainEqual(['role.create', roles.Pinner]);
});
