// @vitest-environment node
// The gateway client against the fake service's gateway over real loopback sockets: drops,
// resumes, refused sessions and repeated events, as a member's connection meets them.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { GatewayClient, type GatewayClientOptions } from '../../src/realtime/GatewayClient';
import { validateGatewayDiscovery } from '../../src/realtime/discovery';
import type { GatewaySocket } from '../../src/realtime/environment';
import { startFakeService, type FakeService } from '../fake-service';
import { gatewayControls } from '../fake-service/control/gateway';
import { ControlTable } from '../fake-service/control/table';

let service: FakeService;
let tokens: Record<string, string>;
let ids: Record<string, string>;
let channelId: string;
const clients: GatewayClient[] = [];

async function waitFor(what: string, check: () => boolean, ceilingMs = 20_000): Promise<void> {
  const deadline = Date.now() + ceilingMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function login(email: string): Promise<string> {
  const response = await fetch(`${service.origin}/api/auth/login`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ email, password: 'password123' }),
  });
  return ((await response.json()) as { token: string }).token;
}

interface Member {
  client: GatewayClient;
  toasts: string[];
  reconnects: Array<{ downtimeMs: number; mode: string }>;
}

function connect(who: string, options: GatewayClientOptions = {}): Member {
  const toasts: string[] = [];
  const bearer = { Authorization: `Bearer ${tokens[who]}` };
  const client = new GatewayClient({
    ...options,
    environment: {
      createSocket: (url, protocols) => new WebSocket(url, protocols) as unknown as GatewaySocket,
      fetchDiscovery: async () => validateGatewayDiscovery(await (await fetch(`${service.origin}/api/gateway`, { headers: bearer })).json()),
      fetchTicket: async () => {
        const response = await fetch(`${service.origin}/api/gateway/ticket`, { method: 'POST', headers: bearer });
        if (!response.ok) throw new Error(`ticket ${response.status}`);
        return ((await response.json()) as { ticket: string }).ticket;
      },
      serviceOrigin: () => service.origin,
      isAppVisible: () => true,
      storage: () => null,
      platform: () => 'node',
      toast: (message) => void toasts.push(message),
      text: (key) => key,
      log: () => undefined,
    },
  });
  clients.push(client);
  const reconnects: Member['reconnects'] = [];
  client.onReconnect((info) => reconnects.push(info));
  return { client, toasts, reconnects };
}

// The gateway's control rows, run in this process: every one of them answers at once.
const gatewayTable = () => new ControlTable(gatewayControls(service.gateway));
const runControl = (method: string, path: string, body: Record<string, unknown>, query = new URLSearchParams()) =>
  gatewayTable().run(method, path, { query, body }) as { status: number; body: unknown };

const control = (path: string, body: Record<string, unknown> = {}) =>
  runControl('POST', path, body) as { status: number; body: Record<string, unknown> };

function connections(userId: string) {
  return (runControl('GET', '/gateway/connections', {}).body as Array<{ userId: string; sessionId: string; scopes: string[] }>)
    .filter((c) => c.userId === userId);
}

function framesIn(userId: string, op: number) {
  return (runControl('GET', '/gateway/frames', {}, new URLSearchParams({ userId })).body as Array<{ direction: string; frame: { op?: number } }>)
    .filter((e) => e.direction === 'in' && e.frame.op === op);
}

beforeAll(async () => {
  service = await startFakeService();
  const seeded = service.seed({
    users: [{ email: 'ann@example.test' }, { email: 'bob@example.test' }],
    servers: [{ name: 'Harbour', ownerEmail: 'ann@example.test', memberEmails: ['bob@example.test'] }],
  });
  ids = { ann: seeded.users['ann@example.test']!, bob: seeded.users['bob@example.test']! };
  channelId = [...service.store.channels.values()].find((c) => c.serverId === seeded.servers.Harbour)!.id;
  tokens = { ann: await login('ann@example.test'), bob: await login('bob@example.test') };
});

afterEach(() => {
  for (const client of clients.splice(0)) client.destroy();
  control('/gateway/acks', { withhold: false });
  control('/gateway/settings', { heartbeatIntervalMs: 4000, heartbeatTimeoutMs: 10000 });
});

afterAll(async () => {
  await service.stop();
});

describe('fake gateway and client over a real socket', () => {
  it('a dropped connection resumes, and events published meanwhile arrive once each, in order', async () => {
    const ann = connect('ann');
    const seen: string[] = [];
    ann.client.onEvent('message_pinned', (e) => seen.push(String(e.messageId)));
    ann.client.onEvent('friend_removed', (e) => seen.push(String(e.userId)));
    await waitFor('ready', () => ann.client.isReady());
    ann.client.subscribe(channelId);
    await waitFor('the subscription', () => connections(ids.ann!).some((c) => c.scopes.includes(`channel:${channelId}`)));
    const sessionId = ann.client.gatewayRecovery.sessionId;

    service.gateway.publish(`channel:${channelId}`, 'message_pinned', { channelId, messageId: 'm1' });
    await waitFor('the live event', () => seen.length === 1);

    expect(control('/gateway/drop', { userId: ids.ann }).body.dropped).toBe(1);
    service.gateway.publish(`channel:${channelId}`, 'message_pinned', { channelId, messageId: 'm2' });
    service.gateway.publish(`user:${ids.ann}`, 'friend_removed', { userId: 'u-gone' }, { toUserIds: [ids.ann!] });
    service.gateway.publish(`channel:${channelId}`, 'message_pinned', { channelId, messageId: 'm3' });
    await waitFor('the reconnect', () => ann.reconnects.length === 1);
    service.gateway.publish(`channel:${channelId}`, 'message_pinned', { channelId, messageId: 'm4' });
    await waitFor('the last event', () => seen.includes('m4'));

    expect(seen).toEqual(['m1', 'm2', 'u-gone', 'm3', 'm4']);
    expect(ann.reconnects[0]!.mode).toBe('resumed');
    expect(ann.client.gatewayRecovery.sessionId).toBe(sessionId);
    expect(framesIn(ids.ann!, 6)).toHaveLength(1);
    expect(ann.client.gatewayRecovery.journal.cursors.get(`channel:${channelId}`)).toBe(4);
  });

  it('a forgotten session is refused at RESUME, and the client identifies afresh on the same socket', async () => {
    const ann = connect('ann');
    await waitFor('ready', () => ann.client.isReady());
    const before = ann.client.gatewayRecovery.sessionId;
    const identifies = framesIn(ids.ann!, 2).length;
    control('/gateway/invalidate', { userId: ids.ann });
    control('/gateway/drop', { userId: ids.ann });
    await waitFor('the reconnect', () => ann.reconnects.length === 1);
    expect(ann.reconnects[0]!.mode).toBe('fresh');
    expect(ann.client.gatewayRecovery.sessionId).not.toBe(before);
    expect(ann.client.gatewayRecovery.sessionId).not.toBe('');
    expect(framesIn(ids.ann!, 2).length).toBe(identifies + 1);
    expect(connections(ids.ann!)).toHaveLength(1);
  });

  it('a redelivered event is handled once; the same event under a new id counts as new', async () => {
    const bob = connect('bob');
    const seen: string[] = [];
    bob.client.onEvent('server_updated', (e) => seen.push(String(e.event_id)));
    await waitFor('ready', () => bob.client.isReady());
    const { eventId } = service.gateway.publish(`user:${ids.bob}`, 'server_updated', { serverId: 's1' });
    await waitFor('the event', () => seen.length === 1);
    expect(control('/gateway/redeliver', { eventId }).body.delivered).toBe(1);
    const marker = service.gateway.publish(`user:${ids.bob}`, 'server_updated', { serverId: 'marker' }).eventId;
    await waitFor('the marker', () => seen.includes(marker));
    expect(seen).toEqual([eventId, marker]);
    const again = control('/gateway/redeliver', { eventId, newId: true }).body.eventId as string;
    await waitFor('the copy under a new id', () => seen.includes(again));
    expect(seen).toEqual([eventId, marker, again]);
  });

  it('a command reaches the other member as its event; a refused one comes back as an error toast', async () => {
    const ann = connect('ann');
    const bob = connect('bob');
    const typing: unknown[] = [];
    bob.client.onEvent('typing', (e) => typing.push({ channel_id: e.channel_id, username: e.username }));
    await waitFor('both ready', () => ann.client.isReady() && bob.client.isReady());
    bob.client.subscribe(channelId);
    await waitFor('the subscription', () => connections(ids.bob!).some((c) => c.scopes.includes(`channel:${channelId}`)));
    expect(ann.client.sendTyping(channelId)).toBe(true);
    await waitFor('the typing event', () => typing.length === 1);
    expect(typing).toEqual([{ channel_id: channelId, username: 'ann' }]);
    ann.client.sendTyping('no-such-channel');
    await waitFor('the error toast', () => ann.toasts.length === 1);
    expect(ann.toasts).toEqual(['apiErr.channelNotFound']);
  });

  it('acks withheld by the service end the connection by heartbeat time-out, and it comes back', async () => {
    control('/gateway/settings', { heartbeatIntervalMs: 200, heartbeatTimeoutMs: 600 });
    const ann = connect('ann');
    await waitFor('ready', () => ann.client.isReady());
    control('/gateway/acks', { withhold: true, userId: ids.ann });
    await waitFor('the drop', () => !ann.client.isReady());
    control('/gateway/acks', { withhold: false, userId: ids.ann });
    await waitFor('the reconnect', () => ann.reconnects.length >= 1);
    expect(ann.reconnects[0]!.mode).toBe('resumed');
  });
});
