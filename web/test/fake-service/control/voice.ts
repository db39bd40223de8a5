// The calls' test controls (/voice/*): the echo bot, a member asked to join again, a channel's
// occupancy set without anyone joining, and the calls as the service holds them.

import { addEchoBot, ECHO_BOT_ID, sendToMember, setOccupancy } from '../domain/rooms';
import type { GatewayHub } from '../gateway/hub';
import { text, type Json } from '../gateway/protocol';
import type { OccupantRow, Store } from '../store';
import { missing, ok, type ControlRoute } from './table';

export function voiceControls(store: () => Store, gateway: GatewayHub): ControlRoute[] {
  return [
    {
      method: 'POST', path: '/voice/bot', run: async ({ body }) => {
        const frequency = typeof body.frequency === 'number' ? body.frequency : 440;
        const joined = await addEchoBot({ store: store(), gateway }, text(body.channelId), frequency);
        return joined ? ok({ ok: true, userId: ECHO_BOT_ID }) : missing('channel not found');
      },
    },
    {
      method: 'POST', path: '/voice/rejoin', run: ({ body }) => {
        let sent = 0;
        for (const room of store().calls.values()) {
          const member = room.members.get(text(body.userId));
          if (!member) continue;
          sendToMember(gateway, member, 'voice_rejoin_required', { channelId: room.channelId, voiceSessionId: member.voiceSessionId });
          sent++;
        }
        return ok({ sent });
      },
    },
    {
      // Who a channel shows as in the call, without anyone joining: the snapshot and the live event agree.
      method: 'POST', path: '/voice/occupancy', run: ({ body }) => {
        const channelId = text(body.channelId);
        if (!store().channels.has(channelId)) return missing('channel not found');
        const list = Array.isArray(body.participants) ? body.participants.filter((p): p is Json => typeof p === 'object' && p !== null) : [];
        setOccupancy(store(), channelId, list as unknown as OccupantRow[]);
        return ok();
      },
    },
    {
      method: 'GET', path: '/voice/state', run: () => ok([...store().calls.values()].map((r) => ({
        channelId: r.channelId,
        members: [...r.members.values()].map((m) => ({ userId: m.userId, voiceSessionId: m.voiceSessionId, muted: m.muted, deafened: m.deafened })),
        media: r.media?.memberUserIds() ?? [],
      }))),
    },
  ];
}
