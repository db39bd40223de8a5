// @vitest-environment node
// The fake service's own seams: the control port's table as the typed client calls it, the
// signed-in guard of the router, and a reset that really starts from nothing.

import { describe, expect, it } from 'vitest';
import { WebSocket } from 'ws';
import { lastMailTo } from './domain/mail';
import { runningService } from './running';
import { MAIL_CODE, type Seed } from './store';

const fake = runningService();
const { call, login } = fake;

const SEED: Seed = {
  users: [{ email: 'ann@example.test' }, { email: 'bob@example.test' }],
  servers: [{ name: 'Harbour', ownerEmail: 'ann@example.test', memberEmails: ['bob@example.test'], channels: [{ name: 'general' }, { name: 'Lounge', type: 'voice' }] }],
};

async function seedHarbour() {
  const ids = await fake.control.seed(SEED);
  const ann = await login('ann@example.test');
  const server = (await call('GET', `/servers/${ids.servers.Harbour}`, { token: ann })).body as { channels: Array<{ id: string; name: string }> };
  const channel = (name: string) => server.channels.find((c) => c.name === name)!.id;
  return { ids, ann, bob: await login('bob@example.test'), general: channel('general'), lounge: channel('Lounge') };
}

describe('the control port', () => {
  it('answers the typed client from its table and refuses a request no row names', async () => {
    await fake.control.reset();
    const { ids, general } = await seedHarbour();
    expect(Object.keys(ids.users)).toEqual(['ann@example.test', 'bob@example.test']);
    expect((await fake.control.state()).servers).toEqual([{ id: ids.servers.Harbour, name: 'Harbour', members: [ids.users['ann@example.test'], ids.users['bob@example.test']] }]);

    const fault = await fake.control.fault({ path: '/api/public-stats', status: 503, error: 'down', times: 1 });
    expect((await fake.control.faults()).map((f) => f.id)).toEqual([fault.id]);
    expect((await call('GET', '/public-stats')).status).toBe(503);
    expect((await call('GET', '/public-stats')).status).toBe(200);
    expect((await fake.control.log({ path: '/api/public-stats' })).map((e) => e.status)).toEqual([503, 200]);

    await fake.control.voice.occupancy(general, [{ userId: 'x', username: 'X' }]);
    expect((await call('GET', '/voice-state', { token: await login('ann@example.test') })).body).toEqual({ [general]: [{ userId: 'x', username: 'X' }] });

    for (const [method, path] of [['GET', '/nothing'], ['POST', '/health'], ['GET', '/gateway/nothing'], ['GET', '/voice/bot']]) {
      const response = await fetch(`${fake.service.controlOrigin}${path}`, { method });
      expect([path, response.status, await response.json()]).toEqual([path, 404, { error: 'unknown control' }]);
    }
  });

  it('refuses the echo bot for a channel that is no voice channel, with the service sentence', async () => {
    await fake.control.reset();
    const { general } = await seedHarbour();
    await expect(fake.control.voice.bot(general)).rejects.toThrow(/404 .*channel not found/);
  });
});

describe('the router', () => {
  it('answers "session expired" on every signed-in path without a session, and the public ones anyway', async () => {
    await fake.control.reset();
    const cases: Array<[string, string, number]> = [
      ['GET', '/me', 401],
      ['GET', '/servers', 401],
      ['GET', '/channels/unreads', 401],
      ['GET', '/voice/turn-credentials', 401],
      ['POST', '/gateway/ticket', 401],
      ['POST', '/gateway/whiteboard/ticket', 401],
      ['POST', '/auth/ws-ticket', 401],
      ['POST', '/auth/handoff-link', 401],
      ['POST', '/me/telegram/email', 401],
      ['GET', '/public-stats', 200],
      ['GET', '/health', 200],
      ['GET', '/notifications/public-key', 200],
    ];
    for (const [method, path, status] of cases) {
      const answer = await call(method, path, method === 'POST' ? { body: {} } : {});
      expect([method, path, answer.status, status === 401 ? answer.body.error : undefined]).toEqual([method, path, status, status === 401 ? 'session expired' : undefined]);
    }
  });

  it('mails the confirmation code of a sign-up, which then signs the new member in', async () => {
    await fake.control.reset();
    const registered = await call('POST', '/auth/register', { body: { email: 'new@example.test', username: 'New', nickname: 'new_one', password: 'long enough', consent: true } });
    expect(registered).toEqual({ status: 201, body: { ok: true, email: 'new@example.test', verificationRequired: true } });
    expect((await call('POST', '/auth/login', { body: { email: 'new@example.test', password: 'long enough' } })).body.error).toBe('email not verified');
    expect(lastMailTo(fake.service.store, 'NEW@example.test', 'verify-email')?.code).toBe(MAIL_CODE);
    const verified = await call('POST', '/auth/verify-email', { body: { email: 'new@example.test', code: MAIL_CODE } });
    expect([verified.status, verified.body.user.email]).toEqual([200, 'new@example.test']);
  });
});

describe('a reset', () => {
  it('lets every row go: the same seed afterwards meets none of what was there', async () => {
    await fake.control.reset();
    const before = await seedHarbour();
    await call('POST', `/channels/${before.general}/messages`, { token: before.ann, body: { content: 'hello' } });
    await call('POST', '/auth/forgot-password', { body: { email: 'bob@example.test' } });
    await fake.control.voice.occupancy(before.lounge, [{ userId: 'x', username: 'X' }]);
    expect((await call('GET', '/channels/unreads', { token: before.bob })).body).toEqual({ [before.general]: 1 });
    expect(fake.service.store.outbox).toHaveLength(1);

    await fake.control.reset();
    const after = await seedHarbour();
    // Ids start again, so anything kept outside the store would show up under the same names.
    expect([after.general, after.lounge]).toEqual([before.general, before.lounge]);
    expect((await call('GET', `/channels/${after.general}/messages`, { token: after.ann })).body.messages).toEqual([]);
    expect((await call('GET', '/channels/unreads', { token: after.bob })).body).toEqual({});
    expect((await call('GET', '/voice-state', { token: after.ann })).body).toEqual({});
    expect(fake.service.store.outbox).toEqual([]);
    expect((await call('GET', '/me', { token: before.ann })).body.error).toBe('session expired');
  });
});

/** A voice socket signed in as the holder of `token`, with its gateway session identified. */
async function voiceSocket(token: string): Promise<{ send: (command: string, payload: Record<string, unknown>) => void; close: () => void }> {
  const { ticket } = (await call('POST', '/gateway/ticket', { token })).body as { ticket: string };
  const socket = new WebSocket(`${fake.service.origin.replace('http', 'ws')}/api/gateway/voice/connect?v=1&encoding=json&ticket=${ticket}`);
  await new Promise<void>((resolve, reject) => {
    socket.on('message', (data) => {
      const frame = JSON.parse(String(data)) as { op: number; t?: string };
      if (frame.op === 10) socket.send(JSON.stringify({ op: 2, d: {} }));
      if (frame.t === 'READY') resolve();
    });
    socket.on('error', () => reject(new Error('voice socket failed')));
  });
  let n = 0;
  return {
    send: (command, payload) => socket.send(JSON.stringify({ op: 20, d: { request_id: `r${++n}`, command, payload } })),
    close: () => socket.close(),
  };
}

describe('direct calls', () => {
  it('ring in the call state, and a voice connection that closed and stayed away leaves: the call ends for both', async () => {
    await fake.control.reset();
    const { ids, ann, bob } = await seedHarbour();
    const [annId, bobId] = [ids.users['ann@example.test']!, ids.users['bob@example.test']!];
    const channelId = `dm:${[annId, bobId].sort().join('|')}`;
    await fake.control.gateway.settings({ detachGraceMs: 300 });
    const callState = async (token: string) => (await call('GET', '/dm/call-state', { token })).body;
    expect(await callState(ann)).toEqual({});

    const annVoice = await voiceSocket(ann);
    annVoice.send('VOICE_JOIN', { channel_id: channelId, voice_session_id: 'v-ann' });
    await expect.poll(() => callState(bob)).toEqual({ incomingCall: { channelId, callerId: annId, callerUsername: expect.any(String) } });
    expect(await callState(ann)).toEqual({ activeCall: { channelId, otherUserId: bobId } });

    const bobVoice = await voiceSocket(bob);
    bobVoice.send('VOICE_JOIN', { channel_id: channelId, voice_session_id: 'v-bob' });
    await expect.poll(() => callState(bob)).toEqual({ activeCall: { channelId, otherUserId: annId } });

    // Ann's page goes away without a word; within the grace time she is still in, after it she is not.
    annVoice.close();
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect((await fake.control.voice.state()).map((c) => c.members.length)).toEqual([2]);
    await expect.poll(() => callState(bob), { timeout: 5000 }).toEqual({});
    expect(await callState(ann)).toEqual({});
    bobVoice.close();
  });
});

describe('server rights', () => {
  it('a visitor reads a public server’s text channels only; joining, leaving and channel changes follow the rights', async () => {
    await fake.control.reset();
    const ids = await fake.control.seed({
      users: [{ email: 'ann@example.test' }, { email: 'bob@example.test' }],
      servers: [
        { name: 'Open', ownerEmail: 'ann@example.test', isPublic: true, channels: [{ name: 'welcome' }, { name: 'Stage', type: 'voice' }] },
        { name: 'Closed', ownerEmail: 'ann@example.test', channels: [{ name: 'inner' }] },
      ],
    });
    const [ann, bob] = [await login('ann@example.test'), await login('bob@example.test')];
    const channelsOf = async (serverId: string) => ((await call('GET', `/servers/${serverId}`, { token: ann })).body as { channels: Array<{ id: string; name: string }> }).channels;
    const [welcome, stage] = (await channelsOf(ids.servers.Open!)).map((c) => c.id);
    const inner = (await channelsOf(ids.servers.Closed!))[0]!.id;
    await call('POST', `/channels/${welcome}/messages`, { token: ann, body: { content: 'hi' } });

    const preview = (serverId: string, channelId: string) => call('GET', `/servers/${serverId}/channels/${channelId}/preview-messages`, { token: bob });
    expect((await preview(ids.servers.Open!, welcome!)).body.messages.map((m: { content: string }) => m.content)).toEqual(['hi']);
    expect(await preview(ids.servers.Open!, stage!)).toEqual({ status: 403, body: { error: 'channel not available for preview' } });
    expect(await preview(ids.servers.Closed!, inner)).toEqual({ status: 403, body: { error: 'server not available for preview' } });
    expect(await call('POST', `/servers/${ids.servers.Closed}/join`, { token: bob })).toEqual({ status: 403, body: { error: 'this server is invite-only' } });

    expect((await call('POST', `/servers/${ids.servers.Open}/join`, { token: bob })).body.isMember).toBe(true);
    expect(await call('POST', `/servers/${ids.servers.Open}/channels`, { token: bob, body: { name: 'mine', type: 'text' } })).toEqual({ status: 403, body: { error: 'not allowed to manage channels' } });
    expect(await call('PATCH', `/channels/${stage}`, { token: bob, body: { type: 'text' } })).toEqual({ status: 403, body: { error: 'not allowed to manage channels' } });
    expect((await call('PATCH', `/channels/${stage}`, { token: ann, body: { type: 'text' } })).body.type).toBe('text');
    expect(await call('PATCH', `/channels/${stage}`, { token: ann, body: { type: 'video' } })).toEqual({ status: 400, body: { error: 'type must be text or voice' } });
    expect((await call('GET', `/servers/${ids.servers.Open}/stats`, { token: ann })).body).toMatchObject({ memberCount: 2, messagesWeek: 1 });
    expect(await call('DELETE', `/servers/${ids.servers.Open}/members/me`, { token: ann })).toEqual({ status: 400, body: { error: 'server owner cannot leave' } });
    expect((await call('DELETE', `/servers/${ids.servers.Open}/members/me`, { token: bob })).status).toBe(200);
    expect(await call('GET', `/servers/${ids.servers.Open}/stats`, { token: bob })).toEqual({ status: 403, body: { error: 'not a member of this server' } });
    expect(await call('DELETE', `/servers/${ids.servers.Open}`, { token: bob })).toEqual({ status: 403, body: { error: 'not a member of this server' } });
  });
});

describe('pins and read receipts', () => {
  it('lets the owner pin, refuses a member without the right, and lists readers to the author only, in batches of at most 50', async () => {
    await fake.control.reset();
    const { ann, bob, general } = await seedHarbour();
    const posted = (await call('POST', `/channels/${general}/messages`, { token: ann, body: { content: 'hello harbour' } })).body as { id: string };
    expect((await call('POST', `/channels/${general}/messages/${posted.id}/pin`, { token: bob })).body).toEqual({ error: 'not allowed to pin messages' });
    expect((await call('POST', `/channels/${general}/messages/${posted.id}/pin`, { token: ann })).status).toBe(200);
    expect((await call('GET', `/channels/${general}/pins`, { token: bob })).body.map((m: { id: string }) => m.id)).toEqual([posted.id]);
    expect((await call('GET', `/channels/${general}/messages/search?q=HARBOUR`, { token: bob })).body.map((m: { id: string }) => m.id)).toEqual([posted.id]);

    const unread = (await call('GET', `/channels/${general}/messages/${posted.id}/readers`, { token: ann })).body;
    expect(unread).toMatchObject({ available: true, count: 0, readers: [], truncated: false });
    await call('POST', `/channels/${general}/read`, { token: bob });
    await call('POST', `/channels/${general}/read`, { token: bob });
    const read = (await call('POST', `/channels/${general}/messages/readers/batch`, { token: ann, body: { messageIds: [posted.id], limit: 6 } })).body;
    expect(read[posted.id]).toMatchObject({ available: true, count: 1, truncated: false });
    expect(read[posted.id].readers.map((r: { username: string }) => r.username)).toHaveLength(1);
    expect((await call('GET', `/channels/${general}/messages/${posted.id}/readers`, { token: bob })).body).toMatchObject({ available: false, reason: 'not_author' });

    const tooMany = Array.from({ length: 51 }, (_, i) => `m${i}`);
    expect(await call('POST', `/channels/${general}/messages/readers/batch`, { token: ann, body: { messageIds: tooMany, limit: 6 } })).toEqual({ status: 400, body: { error: 'too many message ids' } });
    const logged = await fake.control.log({ path: `/api/channels/${general}/messages/readers/batch` });
    expect(logged.map((e) => (e.body as { messageIds: string[] }).messageIds.length)).toEqual([1, 51]);
  });
});
