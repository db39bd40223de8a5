// The stage's decisions as pure functions: which tiles exist and in what order, which one is in
// the spotlight, how the stage is laid out, and at what quality each remote video is wanted.

export type TileKind = 'screen' | 'camera';

export interface MediaTile {
  key: string;
  userId: string;
  stream: MediaStream;
  name: string;
  label: string;
  kind: TileKind;
  isLocal: boolean;
}

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface TileSources {
  currentUserId: string;
  currentUserName: string;
  localScreenStream: MediaStream | null;
  remoteScreenStreams: ReadonlyMap<string, MediaStream>;
  localCameraStream: MediaStream | null;
  remoteCameraStreams: ReadonlyMap<string, MediaStream>;
  nameOf: (userId: string) => string | null;
  t: Translate;
}

/** One tile per shared screen and camera: the own screen, remote screens, the own camera, remote cameras. */
export function buildTiles(s: TileSources): MediaTile[] {
  const tiles: MediaTile[] = [];
  const me = s.t('voiceArea.youSelf', { name: s.currentUserName });
  const other = (id: string) => s.nameOf(id) ?? '???';
  if (s.localScreenStream) {
    tiles.push({ key: 'screen-local', userId: s.currentUserId, stream: s.localScreenStream, name: me, label: s.t('voiceArea.youScreen', { name: s.currentUserName }), kind: 'screen', isLocal: true });
  }
  for (const [userId, stream] of s.remoteScreenStreams) {
    if (userId === s.currentUserId) continue;
    const name = other(userId);
    tiles.push({ key: `screen-${userId}`, userId, stream, name, label: s.t('voiceArea.userScreen', { name }), kind: 'screen', isLocal: false });
  }
  if (s.localCameraStream) {
    tiles.push({ key: 'camera-local', userId: s.currentUserId, stream: s.localCameraStream, name: me, label: s.t('voiceArea.youCamera', { name: s.currentUserName }), kind: 'camera', isLocal: true });
  }
  for (const [userId, stream] of s.remoteCameraStreams) {
    if (userId === s.currentUserId) continue;
    const name = other(userId);
    tiles.push({ key: `camera-${userId}`, userId, stream, name, label: s.t('voiceArea.userCamera', { name }), kind: 'camera', isLocal: false });
  }
  return tiles;
}

type Orderable = Pick<MediaTile, 'key' | 'name' | 'kind' | 'isLocal'>;

export function tileRank(tile: Pick<MediaTile, 'kind' | 'isLocal'>): number {
  if (tile.kind === 'screen') return tile.isLocal ? 0 : 1;
  return tile.isLocal ? 2 : 3;
}

/** The user's dragged order first, then the rest by rank and, on ties, by name in locale order. */
export function orderTiles<T extends Orderable>(tiles: readonly T[], userOrder: readonly string[], locale?: string): T[] {
  const byKey = new Map(tiles.map((tile) => [tile.key, tile]));
  const placed = userOrder.filter((key, i) => byKey.has(key) && userOrder.indexOf(key) === i).map((key) => byKey.get(key)!);
  const placedKeys = new Set(placed.map((tile) => tile.key));
  const rest = tiles.filter((tile) => !placedKeys.has(tile.key)).sort((a, b) => tileRank(a) - tileRank(b) || a.name.localeCompare(b.name, locale));
  return [...placed, ...rest];
}

/** Dropping `source` on `target` moves it to the target's place in the current order. */
export function dropTile(currentOrder: readonly string[], source: string, target: string): string[] {
  if (source === target) return [...currentOrder];
  const from = currentOrder.indexOf(source);
  const to = currentOrder.indexOf(target);
  if (from < 0 || to < 0) return [...currentOrder];
  const next = currentOrder.filter((key) => key !== source);
  next.splice(to, 0, source);
  return next;
}

export interface SpotlightInput {
  visible: readonly Pick<MediaTile, 'key' | 'kind'>[];
  chosen: string | null;
  theater: boolean;
  gallery: boolean;
}

/**
 * In theater mode (unless the gallery is asked for) the stage always has a spotlight: the chosen
 * tile, else the first screen, else the first tile. Outside it only a tile the user chose.
 */
export function spotlightKey({ visible, chosen, theater, gallery }: SpotlightInput): string | null {
  const chosenVisible = chosen !== null && visible.some((tile) => tile.key === chosen) ? chosen : null;
  if (!theater) return chosenVisible;
  if (gallery) return null;
  return chosenVisible ?? visible.find((tile) => tile.kind === 'screen')?.key ?? visible[0]?.key ?? null;
}

/** The tile a focus request puts into the spotlight: the user's screen, else any tile of theirs. */
export function focusTarget(tiles: readonly Pick<MediaTile, 'key' | 'kind' | 'userId'>[], userId: string): string | null {
  return tiles.find((tile) => tile.userId === userId && tile.kind === 'screen')?.key ?? tiles.find((tile) => tile.userId === userId)?.key ?? null;
}

/** Screens seen for the first time: each becomes the spotlight and is shown even if it was hidden. */
export function newScreens(tiles: readonly Pick<MediaTile, 'key' | 'kind'>[], seen: ReadonlySet<string>): string[] {
  return tiles.filter((tile) => tile.kind === 'screen' && !seen.has(tile.key)).map((tile) => tile.key);
}

export type StageLayout =
  | { kind: 'spotlight'; spotlight: string; filmstrip: string[] }
  | { kind: 'grid'; tiles: string[]; size: number; allHidden: boolean };

export function stageLayout(visibleKeys: readonly string[], spotlight: string | null): StageLayout {
  if (spotlight !== null && visibleKeys.includes(spotlight)) {
    return { kind: 'spotlight', spotlight, filmstrip: visibleKeys.filter((key) => key !== spotlight) };
  }
  return { kind: 'grid', tiles: [...visibleKeys], size: Math.min(visibleKeys.length, 6), allHidden: visibleKeys.length === 0 };
}

// Subscription levels ------------------------------------------------------------------------

export type ReceiveQuality = 'auto' | '2k' | '1080' | '720' | '480' | '360';
export const RECEIVE_QUALITIES: readonly ReceiveQuality[] = ['auto', '2k', '1080', '720', '480', '360'];
export type SubscriptionLevel = 'off' | 'low' | 'medium' | 'high' | Exclude<ReceiveQuality, 'auto'>;
export type SubscriptionMode = 'adaptive' | 'fixed';
export interface Subscription { level: SubscriptionLevel; mode: SubscriptionMode }
export type TilePlace = 'spotlight' | 'filmstrip' | 'grid';

export const CONSTRAINED_VIEWPORT_QUERY = '(max-width: 900px), (pointer: coarse)';

/** Screens are bucketed by the physical width they are drawn at. */
export function widthBucket(physicalWidth: number): 'low' | 'medium' | 'high' {
  if (physicalWidth <= 854) return 'low';
  if (physicalWidth <= 1280) return 'medium';
  return 'high';
}

export function physicalWidth(cssWidth: number, devicePixelRatio: number): number {
  return Math.round(cssWidth * (devicePixelRatio > 0 ? devicePixelRatio : 1));
}

export interface SubscriptionInput {
  kind: TileKind;
  pageHidden: boolean;
  tileHidden: boolean;
  /** false only when the tile is known to be outside the viewport. */
  inViewport: boolean;
  place: TilePlace;
  quality: ReceiveQuality;
  /** The tile's physical width when measured. */
  width: number | null;
  constrainedViewport: boolean;
}

export function subscriptionFor(i: SubscriptionInput): Subscription {
  if (i.pageHidden || i.tileHidden) return { level: 'off', mode: 'adaptive' };
  if (!i.inViewport && !(i.kind === 'screen' && i.place === 'spotlight')) {
    return { level: i.kind === 'screen' ? 'low' : 'off', mode: 'adaptive' };
  }
  const quality = i.kind === 'camera' ? 'auto' : i.quality;
  if (quality !== 'auto') return { level: quality, mode: 'fixed' };
  if (i.kind === 'screen' && i.width !== null && i.width > 0) return { level: widthBucket(i.width), mode: 'adaptive' };
  if (i.place === 'spotlight') return { level: i.kind === 'screen' && i.constrainedViewport ? 'medium' : 'high', mode: 'adaptive' };
  return { level: i.place === 'filmstrip' ? 'low' : 'medium', mode: 'adaptive' };
}

export function sameSubscription(a: Subscription | undefined, b: Subscription): boolean {
  return a !== undefined && a.level === b.level && a.mode === b.mode;
}
