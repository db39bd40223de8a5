// @vitest-environment node
// A server's bot against a running fake: only members who may manage roles reach it, its form is
// held to its limits, and the gateway token is handed out once and never read back.

import { beforeEach, describe, expect, it } from 'vitest';
import { botsOf } from './domain/bot';
import { runningService } from './running';

const fake = runningService();
const { call, login } = fake;

const form = {
  name: 'Warden', moderationEnabled: true, bannedWords: 'spam', moderateLinks: true, moderateInvites: false, moderateCaps: false,
  welcomeEnabled: true, welcomeText: 'Hi @{user}', autoRoleEnabled: false, autoRoleId: '', commandsEnabled: true, rulesText: '',
  musicEnabled: false, logChannelId: '',
};

let ann: string;
let bob: string;
let serverId: string;

beforeEach(async () => {
  await fake.control.reset();
  const ids = await fake.control.seed({
    users: [{ email: 'ann@x.test', password: 'password123' }, { email: 'bob@x.test', password: 'password123' }],
    servers: [{ name: 'Club', ownerEmail: 'ann@x.test', memberEmails: ['bob@x.test'] }],
  });
  serverId = ids.servers.Club!;
  [ann, bob] = [await login('ann@x.test'), await login('bob@x.test')];
});

describe('the bot', () => {
  it('is refused to a member who may not manage roles, every call alike', async () => {
    expect((await call('POST', `/servers/${serverId}/bot`, { token: ann, body: form })).status).toBe(201);
    for (const [method, path, body] of [
      ['GET', '/bot'], ['POST', '/bot', form], ['PATCH', '/bot', form], ['DELETE', '/bot'],
      ['GET', '/bot/developer'], ['POST', '/bot/developer', { intents: ['SERVERS'] }], ['POST', '/bot/developer/tokens'],
    ] as const) {
      expect(await call(method, `/servers/${serverId}${path}`, { token: bob, ...(body ? { body } : {}) })).toEqual({ status: 403, body: { error: 'not allowed to manage the bot' } });
    }
  });

  it('is none until created, then read back; a second create is refused', async () => {
    expect(await call('GET', `/servers/${serverId}/bot`, { token: ann })).toEqual({ status: 404, body: { error: 'bot not found' } });
    expect((await call('PATCH', `/servers/${serverId}/bot`, { token: ann, body: form })).status).toBe(404);
    expect((await call('POST', `/servers/${serverId}/bot`, { token: ann, body: form })).body).toEqual(form);
    expect((await call('GET', `/servers/${serverId}/bot`, { token: ann })).body).toEqual(form);
    expect((await call('POST', `/servers/${serverId}/bot`, { token: ann, body: { ...form, name: 'Other' } })).status).toBe(409);
    expect((await call('GET', `/servers/${serverId}/bot`, { token: ann })).body.name).toBe('Warden');
  });

  it.each([
    ['a name of 33 characters', { name: 'n'.repeat(33) }],
    ['an empty name', { name: '  ' }],
    ['a welcome of 501 characters', { welcomeText: 'w'.repeat(501) }],
    ['rules of 2001 characters', { rulesText: 'r'.repeat(2001) }],
    ['a role of no such id', { autoRoleId: 'r-none' }],
    ['a log channel of no such id', { logChannelId: 'c-none' }],
    ['a flag that is not true or false', { welcomeEnabled: 'yes' }],
    ['a missing field', { rulesText: undefined }],
  ])('refuses %s', async (_case, change) => {
    const answer = await call('POST', `/servers/${serverId}/bot`, { token: ann, body: { ...form, ...change } });
    expect(answer).toEqual({ status: 400, body: { error: 'invalid request body' } });
  });

  it('accepts the limits exactly', async () => {
    const full = { ...form, name: 'n'.repeat(32), welcomeText: 'w'.repeat(499) + '👋', rulesText: 'r'.repeat(2000) };
    expect((await call('POST', `/servers/${serverId}/bot`, { token: ann, body: full })).body).toEqual(full);
  });

  it('hands the gateway token out once; a new one replaces it and neither is read back', async () => {
    await call('POST', `/servers/${serverId}/bot`, { token: ann, body: form });
    expect((await call('POST', `/servers/${serverId}/bot/developer/tokens`, { token: ann })).status).toBe(404);
    const enabled = await call('POST', `/servers/${serverId}/bot/developer`, { token: ann, body: { intents: ['MESSAGES', 'SERVERS', 'ADMIN'] } });
    expect(enabled.body).toMatchObject({ approvedIntents: ['SERVERS', 'MESSAGES'], token: expect.stringMatching(/^qvb\.[0-9a-f]{64}$/) });
    const record = await call('GET', `/servers/${serverId}/bot/developer`, { token: ann });
    expect(record.body).toEqual({ gatewayUrl: expect.stringContaining('/bot-gateway'), applicationId: enabled.body.applicationId, approvedIntents: ['SERVERS', 'MESSAGES'] });
    const rotated = await call('POST', `/servers/${serverId}/bot/developer/tokens`, { token: ann });
    expect(rotated.body.token).toMatch(/^qvb\./);
    expect(rotated.body.token).not.toBe(enabled.body.token);
    // The service's own rows and its request log hold neither token.
    const kept = JSON.stringify([...botsOf(fake.service.store).values()]) + JSON.stringify(fake.service.log);
    for (const token of [enabled.body.token, rotated.body.token]) expect(kept).not.toContain(token.slice(4));
  });
});
