// A member's space for the shell specs: two members who share a server with a few channels, each
// test with its own addresses and server handle so tests sharing the service never meet.

import type { APIRequestContext, BrowserContext } from '@playwright/test';
import { serviceOrigin, shared, uniqueEmail } from './fake';

export const PASSWORD = 'correct horse';

export interface Space {
  ann: string;
  bob: string;
  handle: string;
  serverId: string;
  secondServerId: string;
  secondHandle: string;
}

function handle(tag: string): string {
  return `${tag}_${Date.now().toString(36)}${Math.random().toString(36).slice(2, 6)}`.toLowerCase().slice(0, 32);
}

export async function seedSpace(tag: string): Promise<Space> {
  const ann = uniqueEmail(`${tag}-ann`);
  const bob = uniqueEmail(`${tag}-bob`);
  const first = handle('club');
  const second = handle('hall');
  // The handle's last characters carry its random part: its first ones are the clock's, which two
  // workers seeding in the same few milliseconds share, and a nickname shared across tests sends
  // one test's "/@bob_…" to another test's member.
  const nick = first.slice(-7);
  const ids = await shared.seed({
    users: [{ email: ann, password: PASSWORD, nickname: `ann_${nick}` }, { email: bob, password: PASSWORD, nickname: `bob_${nick}` }],
    servers: [
      { name: `Club ${tag}`, ownerEmail: ann, username: first, memberEmails: [bob], channels: [{ name: 'general' }, { name: 'random' }, { name: 'Lounge', type: 'voice' }] },
      { name: `Hall ${tag}`, ownerEmail: ann, username: second, memberEmails: [bob], channels: [{ name: 'lobby' }] },
    ],
  });
  return { ann, bob, handle: first, serverId: ids.servers[`Club ${tag}`]!, secondHandle: second, secondServerId: ids.servers[`Hall ${tag}`]! };
}

/** Signs the browser context in through the service, as the sign-in page would (session cookie). */
export async function signIn(context: BrowserContext, email: string): Promise<void> {
  const answer = await context.request.post(`${serviceOrigin}/api/auth/login`, { data: { email, password: PASSWORD } });
  if (!answer.ok()) throw new Error(`login failed: ${answer.status()}`);
}

export async function channelIds(request: APIRequestContext, serverId: string): Promise<Record<string, string>> {
  const answer = await request.get(`${serviceOrigin}/api/servers/${serverId}`);
  const server = (await answer.json()) as { channels: Array<{ id: string; name: string }> };
  return Object.fromEntries(server.channels.map((c) => [c.name, c.id]));
}
