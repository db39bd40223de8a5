// Which participant a remote track belongs to: its stream id says so ("<user id>:<kind>"), or the
// media-line map of the service's latest track list does.

export type RemoteKind = 'voice' | 'screenaudio' | 'screen' | 'camera';

export interface MediaLineEntry {
  userId: string;
  kind: string;
}

export function ownerFromStreamId(streamId: string | undefined): { userId: string; kind: string } | null {
  if (!streamId) return null;
  const at = streamId.lastIndexOf(':');
  if (at <= 0 || at === streamId.length - 1) return null;
  return { userId: streamId.slice(0, at), kind: streamId.slice(at + 1) };
}

/** What a track is for, from its own kind and the owner's label. */
export function remoteKindOf(trackKind: string, label: string): RemoteKind {
  if (trackKind === 'video') return label === 'camera' ? 'camera' : 'screen';
  return label === 'screenaudio' ? 'screenaudio' : 'voice';
}

export function mediaLineMap(tracks: unknown): Map<string, MediaLineEntry> {
  const map = new Map<string, MediaLineEntry>();
  if (!Array.isArray(tracks)) return map;
  for (const t of tracks) {
    if (typeof t !== 'object' || t === null) continue;
    const { mid, userId, kind } = t as Record<string, unknown>;
    if (typeof mid === 'string' && typeof userId === 'string' && userId) map.set(mid, { userId, kind: typeof kind === 'string' ? kind : '' });
  }
  return map;
}

export interface IncomingTrack {
  track: { id: string; kind: string };
  streamId: string | undefined;
  mid: string | null;
}

/** The owner of an incoming track, or null while it has to wait for the track list. */
export function resolveOwner(incoming: IncomingTrack, lines: ReadonlyMap<string, MediaLineEntry>): { userId: string; kind: RemoteKind } | null {
  const fromStream = ownerFromStreamId(incoming.streamId);
  const owner = fromStream ?? (incoming.mid !== null ? lines.get(incoming.mid) ?? null : null);
  if (!owner) return null;
  return { userId: owner.userId, kind: remoteKindOf(incoming.track.kind, owner.kind) };
}
