// Where the member is, as one value read by every region: the rail's highlight, the column beside
// it and the main area are all drawn from it, so they can never show two different places.

import type { Channel, Server } from '../../core/records/server';
import { channelsOf, type NavState } from '../shell/state';

export type Place =
  | { kind: 'home' }
  | { kind: 'dm'; userId: string }
  /** `channelList`: the server's channel list is open beside the main area (pressing the server's icon again closes it). */
  | { kind: 'server'; server: Server; channel: Channel | null; channelList: boolean };

export function placeOf(nav: NavState, servers: readonly Server[]): Place {
  if (nav.activeDmUserId) return { kind: 'dm', userId: nav.activeDmUserId };
  if (nav.showFriends || !nav.selectedServerId) return { kind: 'home' };
  const server = servers.find((s) => s.id === nav.selectedServerId) ?? (nav.previewServer?.id === nav.selectedServerId ? nav.previewServer : null);
  if (!server) return { kind: 'home' };
  const channel = nav.selectedChannelId ? channelsOf(server).find((c) => c.id === nav.selectedChannelId) ?? null : null;
  return { kind: 'server', server, channel, channelList: nav.showChannelSidebar };
}

/** What the column between the rail and the main area shows for a place. */
export function columnOf(place: Place): 'home' | 'channels' | 'closed' {
  if (place.kind !== 'server') return 'home';
  return place.channelList ? 'channels' : 'closed';
}
