// @vitest-environment node
// The people routes against a running fake: presence that follows real sockets, friend requests
// told live to both members, the search's relation statuses and finding rules, and blocks.

import { describe, expect, it } from 'vitest';
import { WebSocket } from 'ws';
import { runningService } from './running';

const fake = runningService();
const { call, login } = fake;

/** A chat socket of the holder of `token`, identified, keeping every dispatched event. */
async function chatSocket(token: string): Promise<{ events: Array<{ t: string; d: any }>; close: () => void }> {
  const { ticket } = (await call('POST', '/gateway/ticket', { token })).body as { ticket: string };
  const socket = new WebSocket(`${fake.service.origin.replace('http', 'ws')}/api/gateway/connect?v=1&encoding=json&ticket=${ticket}`);
  const events: Array<{ t: string; d: any }> = [];
  await new Promise<void>((resolve, reject) => {
    socket.on('message', (data) => {
      const frame = JSON.parse(String(data)) as { op: number; t?: string; d?: { type?: string } };
      if (frame.op === 10) socket.send(JSON.stringify({ op: 2, d: {} }));
      if (frame.t === 'READY') resolve();
      else if (frame.op === 0 && frame.d?.type) events.push({ t: frame.d.type, d: frame.d });
    });
    socket.on('error', () => reject(new Error('chat socket failed')));
  });
  return { events, close: () => socket.close() };
}

async function seedPair(friends: boolean) {
  await fake.control.reset();
  const ids = await fake.control.seed({
    users: [{ email: 'ann@example.test', nickname: 'ann' }, { email: 'bob@example.test', nickname: 'bobby' }, { email: 'cat@example.test', nickname: 'cat' }],
    ...(friends ? { friends: [['ann@example.test', 'bob@example.test']] as Array<[string, string]> } : {}),
  });
  return { annId: ids.users['ann@example.test']!, bobId: ids.users['bob@example.test']!, ann: await login('ann@example.test'), bob: await login('bob@example.test') };
}

describe('presence', () => {
  it('follows the member’s sockets: offline until one opens, told to friends, offline again once the last stays closed', async () => {
    const { annId, bobId, ann, bob } = await seedPair(true);
    await fake.control.gateway.settings({ detachGraceMs: 200 });
    expect((await call('GET', '/users/online', { token: ann })).body).toEqual([]);
    expect((await call('GET', '/friends', { token: ann })).body).toEqual([expect.objectContaining({ id: bobId, presenceStatus: 'offline', online: false })]);

    const annSocket = await chatSocket(ann);
    const bobSocket = await chatSocket(bob);
    await expect.poll(() => annSocket.events.filter((e) => e.t === 'presence_update').map((e) => e.d)).toEqual([
      expect.objectContaining({ userId: bobId, online: true, status: 'online' }),
    ]);
    expect((await call('GET', '/users/online', { token: ann })).body.sort()).toEqual([annId, bobId].sort());
    expect((await call('GET', '/friends', { token: ann })).body).toEqual([expect.objectContaining({ id: bobId, presenceStatus: 'online', online: true })]);

    bobSocket.close();
    await expect.poll(() => annSocket.events.filter((e) => e.t === 'presence_update').at(-1)?.d).toEqual(expect.objectContaining({ userId: bobId, online: false }));
    expect((await call('GET', '/users/online', { token: ann })).body).toEqual([annId]);
    annSocket.close();
  });
});

describe('friend requests', () => {
  it('reach the other member live; an accept tells both and makes them friends; a second request is refused', async () => {
    const { annId, bobId, ann, bob } = await seedPair(false);
    const annSocket = await chatSocket(ann);
    const bobSocket = await chatSocket(bob);
    const sent = await call('POST', '/friends/request', { token: ann, body: { userId: bobId } });
    expect(sent.status).toBe(201);
    await expect.poll(() => bobSocket.events.find((e) => e.t === 'friend_request')?.d).toEqual(expect.objectContaining({ id: sent.body.id, from: expect.objectContaining({ id: annId, nickname: 'ann' }) }));
    expect((await call('POST', '/friends/request', { token: ann, body: { userId: bobId } })).body).toEqual({ error: 'friend request already sent' });
    expect((await call('GET', '/friends/search?q=bob', { token: ann })).body).toEqual([expect.objectContaining({ id: bobId, relationStatus: 'outgoing_pending' })]);
    expect((await call('GET', '/friends/search?q=ann', { token: bob })).body).toEqual([expect.objectContaining({ id: annId, relationStatus: 'incoming_pending' })]);

    expect((await call('POST', `/friends/requests/${sent.body.id}/accept`, { token: ann })).status).toBe(404);
    expect((await call('POST', `/friends/requests/${sent.body.id}/accept`, { token: bob })).status).toBe(200);
    await expect.poll(() => annSocket.events.find((e) => e.t === 'friend_accept')?.d).toEqual(expect.objectContaining({ user: expect.objectContaining({ id: bobId }) }));
    await expect.poll(() => bobSocket.events.find((e) => e.t === 'friend_accept')?.d).toEqual(expect.objectContaining({ user: expect.objectContaining({ id: annId }) }));
    expect((await call('GET', '/friends', { token: ann })).body.map((u: { id: string }) => u.id)).toEqual([bobId]);
    expect((await call('GET', '/friends/search?q=bobby', { token: ann })).body).toEqual([expect.objectContaining({ relationStatus: 'friends', online: true })]);
    annSocket.close();
    bobSocket.close();
  });

  it('a block ends the friendship and refuses the blocked member’s requests and messages', async () => {
    const { annId, bobId, ann, bob } = await seedPair(true);
    expect((await call('POST', `/users/${bobId}/block`, { token: ann })).status).toBe(200);
    expect((await call('GET', '/friends', { token: bob })).body).toEqual([]);
    expect((await call('POST', '/friends/request', { token: bob, body: { userId: annId } })).body).toEqual({ error: 'заблокировано' });
    expect((await call('POST', `/dm/${annId}/messages`, { token: bob, body: { content: 'hi' } })).status).toBe(403);
    expect((await call('GET', '/friends/search?q=ann', { token: bob })).body).toEqual([]);
  });
});

describe('people search', () => {
  it.each([
    ['@bo', ['bobby']],
    ['@b', []],
    ['bob', ['bobby']],
    ['cat@example.test', ['cat']],
    ['CAT@EXAMPLE.TEST', ['cat']],
    ['@example.test', []],
    ['at@example', []],
    ['ann', []],
  ])('%j finds %j', async (q, nicknames) => {
    const { ann } = await seedPair(false);
    const found = (await call('GET', `/friends/search?q=${encodeURIComponent(q)}`, { token: ann })).body as Array<{ nickname: string }>;
    expect(found.map((u) => u.nickname)).toEqual(nicknames);
  });
});
