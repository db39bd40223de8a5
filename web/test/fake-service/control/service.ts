// The service's own test controls: health, reset, seed, faults, the request log and the state.

import { seedDm } from '../domain/directMessages';
import type { FaultRule, Faults } from '../faults';
import type { LogEntry } from '../service';
import type { Seed, Store } from '../store';
import { ok, type ControlRoute } from './table';

export interface ServiceControlDeps {
  store(): Store;
  reset(): void;
  faults: Faults;
  log: LogEntry[];
}

export function serviceControls({ store, reset, faults, log }: ServiceControlDeps): ControlRoute[] {
  return [
    { method: 'GET', path: '/health', run: () => ok() },
    {
      method: 'POST', path: '/reset', run: () => {
        reset();
        return ok();
      },
    },
    { method: 'POST', path: '/seed', run: ({ body }) => ok(store().seed(body as Seed)) },
    {
      // The server invites friends were sent: what reached the member, as they would find it.
      method: 'GET', path: '/server-invitations', run: ({ query }) =>
        ok([...store().serverInvitations.values()].filter((i) => i.toUserId === query.get('userId'))),
    },
    {
      // Messages written straight into a conversation, each with its author and time.
      method: 'POST', path: '/dm/seed', run: ({ body }) => {
        const b = body as { a: string; b: string; messages: Array<{ authorId: string; content: string; timestamp: string; pinnedBy?: string }> };
        return ok({ ids: seedDm(store(), b.a, b.b, b.messages).map((m) => m.id) });
      },
    },
    { method: 'POST', path: '/faults', run: ({ body }) => ok({ id: faults.add(body as unknown as FaultRule).id }) },
    { method: 'GET', path: '/faults', run: () => ok(faults.list()) },
    {
      method: 'DELETE', path: '/faults', run: () => {
        faults.clear();
        return ok();
      },
    },
    {
      method: 'GET', path: '/log', run: ({ query }) => {
        const since = Number(query.get('since') ?? 0);
        const path = query.get('path');
        return ok(log.filter((e) => e.seq > since && (!path || e.path.startsWith(path))));
      },
    },
    {
      method: 'DELETE', path: '/log', run: () => {
        log.length = 0;
        return ok();
      },
    },
    {
      method: 'GET', path: '/state', run: () => {
        const s = store();
        return ok({
          users: [...s.users.values()].map((u) => ({ id: u.id, email: u.email, nickname: u.nickname, verified: u.verified })),
          sessions: [...s.sessions.values()].map((x) => ({ token: x.token, userId: x.userId })),
          servers: [...s.servers.values()].map((x) => ({ id: x.id, name: x.name, members: [...x.members.keys()] })),
        });
      },
    },
  ];
}
