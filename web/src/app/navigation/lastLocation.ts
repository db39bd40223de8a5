// Where the member was when they left, per user, so the next start can open the same place.

export type LastLocation =
  | { view: 'dm'; dmUserId: string }
  | { view: 'friends' }
  | { view: 'server' | 'audit'; serverId: string; channelId?: string }
  | { view: 'home' };

export function lastLocationKey(userId: string): string {
  return `quorvale:lastLocation:v1:${userId}`;
}

export interface LocationInput {
  activeDmUserId: string | null;
  showFriends: boolean;
  selectedServerId: string | null;
  showAudit: boolean;
  visibleChannelId: string | null;
}

export function locationOf(input: LocationInput): LastLocation {
  if (input.activeDmUserId) return { view: 'dm', dmUserId: input.activeDmUserId };
  if (input.showFriends) return { view: 'friends' };
  if (input.selectedServerId) {
    const view = input.showAudit ? 'audit' : 'server';
    return input.visibleChannelId ? { view, serverId: input.selectedServerId, channelId: input.visibleChannelId } : { view, serverId: input.selectedServerId };
  }
  return { view: 'home' };
}

export function parseLastLocation(text: string | null): LastLocation | null {
  if (!text) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof raw !== 'object' || raw === null) return null;
  const r = raw as Record<string, unknown>;
  if (r.view === 'home' || r.view === 'friends') return { view: r.view };
  if (r.view === 'dm' && typeof r.dmUserId === 'string' && r.dmUserId) return { view: 'dm', dmUserId: r.dmUserId };
  if ((r.view === 'server' || r.view === 'audit') && typeof r.serverId === 'string' && r.serverId) {
    return typeof r.channelId === 'string' && r.channelId
      ? { view: r.view, serverId: r.serverId, channelId: r.channelId }
      : { view: r.view, serverId: r.serverId };
  }
  return null;
}

export function readLastLocation(userId: string): LastLocation | null {
  try {
    return parseLastLocation(localStorage.getItem(lastLocationKey(userId)));
  } catch {
    return null;
  }
}

export function writeLastLocation(userId: string, location: LastLocation): void {
  try {
    localStorage.setItem(lastLocationKey(userId), JSON.stringify(location));
  } catch {
    // Only the next start's first screen depends on it.
  }
}
