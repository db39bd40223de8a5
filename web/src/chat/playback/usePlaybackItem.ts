// A player's view of the page-wide playback: the item while it is this player's, whether the
// player's own element is on screen, and the hold that keeps the store alive while it is mounted.

import { createContext, useContext, useEffect, useRef, useState, type RefObject } from 'react';
import { holdPlaybackStore, subscribePlayback, updatePlayback, type PlaybackItem, type PlaybackTarget } from './playbackStore';

/**
 * The item's id. It is keyed by the message (or, without one, the address): two recordings of
 * the same length in one chat share their file name, and must never share their playback.
 */
export function playbackId(kind: PlaybackItem['kind'], target: PlaybackTarget | undefined, source: { messageId?: string; url?: string; name?: string }): string {
  const scope = !target ? '' : target.scope === 'channel' ? `channel:${target.channelId}` : `dm:${target.peerId}`;
  return `${kind}:${scope}:${source.messageId || source.url || source.name || ''}`;
}

/** Where the players of a view belong, and what a first playback tells (direct messages' "listened"). */
export interface PlaybackScope {
  target: (messageId: string) => PlaybackTarget | undefined;
  onListened?: (messageId: string) => void;
}

export const PlaybackScopeContext = createContext<PlaybackScope | null>(null);

export function usePlaybackScope(): PlaybackScope | null {
  return useContext(PlaybackScopeContext);
}

const VISIBLE_SHARE = 0.45;

/** `observe` names another element to watch for visibility (the row around the player, say). */
export function usePlaybackItem(id: string, observe?: RefObject<HTMLElement | null>): { state: PlaybackItem | null; ref: RefObject<HTMLElement | null>; visible: boolean } {
  const [state, setState] = useState<PlaybackItem | null>(null);
  const [visible, setVisible] = useState(true);
  const ref = useRef<HTMLElement | null>(null);
  useEffect(() => holdPlaybackStore(), []);
  useEffect(() => subscribePlayback((item) => setState(item && item.id === id ? item : null)), [id]);
  useEffect(() => {
    const element = observe?.current ?? ref.current;
    if (!element || typeof IntersectionObserver === 'undefined') return undefined;
    const observer = new IntersectionObserver((entries) => {
      const entry = entries[entries.length - 1];
      if (!entry) return;
      const shown = entry.isIntersecting && entry.intersectionRatio >= VISIBLE_SHARE;
      setVisible(shown);
      updatePlayback(id, { visibleInTimeline: shown });
    }, { threshold: [0, VISIBLE_SHARE, 1] });
    observer.observe(element);
    return () => observer.disconnect();
  }, [id, observe]);
  return { state, ref, visible };
}
