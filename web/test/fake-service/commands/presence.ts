// Presence follows the gateway's sockets: a member's first socket makes them online for their
// watchers, and their last one, gone past the grace time, offline.

import { presenceAudience, presenceEvent, setConnected } from '../domain/presence';
import type { GatewayHub } from '../gateway/hub';

export function presenceCommands(g: GatewayHub): void {
  g.onPresence((store, userId, on) => {
    const user = store.users.get(userId);
    if (!user) return;
    setConnected(user, on);
    // An invisible member's coming and going is nobody's business.
    if (user.presenceStatus === 'invisible') return;
    for (const id of presenceAudience(store, user)) g.publish(`user:${id}`, 'presence_update', presenceEvent(user), { toUserIds: [id] });
  });
}
