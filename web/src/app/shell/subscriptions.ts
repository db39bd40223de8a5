// Which channels and scope the chat socket listens to: the selected channel, every text channel
// of the member's own servers, and the selected server's scope. Moves are planned as data so the
// old scope always goes before the new one is asked for.

import type { Server } from '../../core/records/server';

export interface SubscriptionSet {
  channels: ReadonlySet<string>;
  scope: string | null;
}

export type SubscriptionOp =
  | { op: 'unsubscribe' | 'subscribe'; channelId: string }
  | { op: 'unsubscribeScope' | 'subscribeScope'; scope: string };

export const NO_SUBSCRIPTIONS: SubscriptionSet = { channels: new Set(), scope: null };

export function wantedSubscriptions(servers: readonly Server[], selectedServerId: string | null, selectedChannelId: string | null): SubscriptionSet {
  const channels = new Set<string>();
  if (selectedChannelId) channels.add(selectedChannelId);
  for (const server of servers) {
    if (server.preview || !server.isMember) continue;
    for (const category of server.categories) for (const channel of category.channels) if (channel.type === 'text') channels.add(channel.id);
  }
  return { channels, scope: selectedServerId ? `server:${selectedServerId}` : null };
}

export function planSubscriptions(from: SubscriptionSet, to: SubscriptionSet): SubscriptionOp[] {
  const ops: SubscriptionOp[] = [];
  if (from.scope && from.scope !== to.scope) ops.push({ op: 'unsubscribeScope', scope: from.scope });
  for (const channelId of from.channels) if (!to.channels.has(channelId)) ops.push({ op: 'unsubscribe', channelId });
  for (const channelId of to.channels) if (!from.channels.has(channelId)) ops.push({ op: 'subscribe', channelId });
  if (to.scope && to.scope !== from.scope) ops.push({ op: 'subscribeScope', scope: to.scope });
  return ops;
}
