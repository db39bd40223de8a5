// The page-wide playback of voice and circle video messages: one item plays at a time, through
// one hidden media element that outlives the row that started it, so the shell's floating
// player can keep it going while the row scrolls away.

export type PlaybackTarget = { scope: 'channel'; channelId: string; messageId: string } | { scope: 'dm'; peerId: string; messageId: string };

export interface PlaybackItem {
  kind: 'voice' | 'circleVideo';
  id: string;
  title: string;
  name: string;
  source: string;
  fallbackSource?: string;
  sourceType?: string;
  posterUrl?: string;
  duration: number;
  currentTime: number;
  playing: boolean;
  buffering: boolean;
  ended: boolean;
  error: boolean;
  visibleInTimeline: boolean;
  target?: PlaybackTarget;
  media?: HTMLMediaElement;
}

export type PlaybackStart = Omit<PlaybackItem, 'currentTime' | 'playing' | 'buffering' | 'ended' | 'error' | 'media'> & Partial<Pick<PlaybackItem, 'currentTime'>>;

const DAY_S = 86_400;
const CIRCLE_MAX_S = 300;

/** A duration that can be shown: finite, above 0 and at most a day (five minutes for circle videos); else 0. */
export function validDuration(value: unknown, kind: PlaybackItem['kind'] = 'voice'): number {
  const limit = kind === 'circleVideo' ? CIRCLE_MAX_S : DAY_S;
  return typeof value === 'number' && Number.isFinite(value) && value > 0 && value <= limit ? value : 0;
}

let current: PlaybackItem | null = null;
let objectUrl: string | null = null;
let playCount = 0;
let holders = 0;
const positions = new Map<string, number>();
const listeners = new Set<(item: PlaybackItem | null) => void>();

function publish(next: PlaybackItem | null): void {
  current = next;
  for (const listener of Array.from(listeners)) listener(current);
}

export function getPlayback(): PlaybackItem | null {
  return current;
}

/** The listener hears the current item at once, then every change. */
export function subscribePlayback(listener: (item: PlaybackItem | null) => void): () => void {
  listeners.add(listener);
  listener(current);
  return () => listeners.delete(listener);
}

export function updatePlayback(id: string, changes: Partial<PlaybackItem>): void {
  if (!current || current.id !== id) return;
  publish({ ...current, ...changes });
}

function clampTime(time: number, duration: number): number {
  const t = Number.isFinite(time) && time > 0 ? time : 0;
  return duration > 0 ? Math.min(t, duration) : t;
}

/** Plays the element with sound from `time` when given; a refusal of the current element stops the item. */
export function playMedia(element: HTMLMediaElement, time?: number): void {
  element.muted = false;
  element.loop = false;
  if (time !== undefined) element.currentTime = time;
  const mark = ++playCount;
  const source = element.currentSrc || element.src;
  const started = element.play();
  if (!started || typeof started.catch !== 'function') return;
  started.catch((error: unknown) => {
    const name = error instanceof Error ? error.name : '';
    if (name === 'AbortError' || mark !== playCount || !current || current.media !== element || (element.currentSrc || element.src) !== source) return;
    publish({ ...current, playing: false, buffering: false, error: name !== 'NotAllowedError' });
  });
}

function follow(element: HTMLMediaElement, id: string): void {
  const sync = (extra: Partial<PlaybackItem> = {}) => {
    if (!current || current.id !== id || current.media !== element) return;
    const duration = validDuration(element.duration, current.kind) || current.duration;
    const error = extra.error ?? current.error;
    const next: PlaybackItem = {
      ...current,
      duration,
      currentTime: clampTime(element.currentTime, duration),
      ended: element.ended,
      playing: !error && !element.paused && !element.ended,
      ...extra,
    };
    next.buffering = extra.buffering ?? (next.playing && element.readyState < 3);
    // A played-out item starts again from the beginning, not at its end.
    if (next.ended) positions.delete(id);
    else positions.set(id, next.currentTime);
    publish(next);
  };
  for (const type of ['playing', 'pause', 'ended', 'timeupdate', 'durationchange', 'canplay']) element.addEventListener(type, () => sync());
  element.addEventListener('waiting', () => sync({ buffering: true }));
  element.addEventListener('error', () => {
    const item = current;
    if (!item || item.id !== id || item.media !== element) return;
    // The signed address failed: the same position from the fallback, once.
    if (item.fallbackSource && item.fallbackSource !== element.src && !objectUrl) {
      const at = element.currentTime;
      element.src = item.fallbackSource;
      element.currentTime = at;
      playMedia(element, at);
      return;
    }
    sync({ error: true, playing: false, buffering: false });
  });
}

export function stopPlayback(): void {
  const media = current?.media;
  if (media) {
    media.pause();
    media.removeAttribute('src');
    media.load?.();
    media.remove();
  }
  if (objectUrl) URL.revokeObjectURL(objectUrl);
  objectUrl = null;
  if (current) publish(null);
}

/** Starts (or resumes) an item; answers the element that plays it. */
export function startPlayback(item: PlaybackStart, localFile?: Blob, startTime?: number): HTMLMediaElement {
  if (current && current.id === item.id && current.media && !current.error) {
    const media = current.media;
    const next: PlaybackItem = { ...current, visibleInTimeline: item.visibleInTimeline };
    if (item.target) next.target = item.target;
    publish(next);
    playMedia(media, startTime ?? (current.ended ? 0 : undefined));
    return media;
  }
  stopPlayback();
  const media = document.createElement(item.kind === 'voice' ? 'audio' : 'video');
  if (media instanceof HTMLVideoElement) media.playsInline = true;
  media.preload = 'auto';
  media.setAttribute('aria-hidden', 'true');
  media.style.cssText = 'position:fixed;left:0;bottom:0;width:1px;height:1px;opacity:0;pointer-events:none;';
  document.body.appendChild(media);
  if (localFile) objectUrl = URL.createObjectURL(localFile);
  media.src = objectUrl ?? item.source;
  const at = startTime ?? positions.get(item.id) ?? 0;
  publish({ ...item, duration: validDuration(item.duration, item.kind), currentTime: at, playing: false, buffering: true, ended: false, error: false, media });
  follow(media, item.id);
  playMedia(media, at);
  return media;
}

/** Each player holds the store while mounted; when the last lets go, the playback stops. */
export function holdPlaybackStore(): () => void {
  holders++;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holders--;
    queueMicrotask(() => {
      if (holders === 0) stopPlayback();
    });
  };
}

/** Whether the shell's floating player shows the item: it has a source and is off screen (or forced), and has begun. */
export function shouldShowFloatingPlayer(item: PlaybackItem | null, visibleOverride?: boolean): boolean {
  if (!item || !item.source) return false;
  const visible = visibleOverride ?? item.visibleInTimeline;
  return !visible && (item.media !== undefined || item.playing || item.ended);
}
