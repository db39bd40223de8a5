// The floating player of the voice or circle video message that plays while its row is off
// screen: play and pause, the time, a way back to the message, replay and close. It can be
// dragged up and down; its place is kept for the next start.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandMascot } from '../../brand';
import { clampIslandTop, clockText, defaultIslandTop, DRAG_THRESHOLD_PX, messageTargetPath, readIslandTop, saveIslandTop, type IslandFrame } from './islandPosition';
import { holdPlaybackStore, playMedia, shouldShowFloatingPlayer, startPlayback, stopPlayback, subscribePlayback, type PlaybackItem } from './playbackStore';
import styles from './MediaIsland.module.css';

export interface MediaIslandProps {
  /** The chat on screen: an item of that chat whose row is visible needs no island. */
  visibleChannelId: string | null;
  visibleDmUserId: string | null;
  onOpenTarget: (path: string) => void;
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function frameOf(island: HTMLElement | null): IslandFrame {
  const titleBar = document.getElementById('titlebar-root');
  return {
    titleBarHeight: titleBar ? titleBar.getBoundingClientRect().height : 0,
    windowHeight: window.visualViewport?.height ?? window.innerHeight,
    islandHeight: island ? island.getBoundingClientRect().height : 0,
  };
}

function onScreen(item: PlaybackItem, channelId: string | null, dmUserId: string | null): boolean {
  if (!item.visibleInTimeline) return false;
  const target = item.target;
  if (!target) return true;
  return target.scope === 'dm' ? target.peerId === dmUserId : target.channelId === channelId;
}

export function MediaIsland({ visibleChannelId, visibleDmUserId, onOpenTarget }: MediaIslandProps) {
  const { t } = useTranslation();
  const [item, setItem] = useState<PlaybackItem | null>(null);
  const island = useRef<HTMLDivElement | null>(null);
  const [top, setTop] = useState(() => readIslandTop(storage()) ?? defaultIslandTop({ titleBarHeight: 0 }));
  const drag = useRef<{ pointerId: number; startY: number; startTop: number; moved: boolean } | null>(null);
  const swallowClick = useRef(false);

  useEffect(() => holdPlaybackStore(), []);
  useEffect(() => subscribePlayback(setItem), []);

  const shown = item !== null && shouldShowFloatingPlayer(item, onScreen(item, visibleChannelId, visibleDmUserId));

  // Kept inside the window: at start, whenever the window or the visual viewport changes size.
  const reclamp = useCallback(() => {
    setTop((now) => {
      const next = clampIslandTop(now, frameOf(island.current));
      if (next !== now) saveIslandTop(storage(), next);
      return next;
    });
  }, []);
  useLayoutEffect(() => {
    if (shown) reclamp();
  }, [shown, reclamp]);
  useEffect(() => {
    window.addEventListener('resize', reclamp);
    window.visualViewport?.addEventListener('resize', reclamp);
    return () => {
      window.removeEventListener('resize', reclamp);
      window.visualViewport?.removeEventListener('resize', reclamp);
    };
  }, [reclamp]);

  if (!item || !shown) return null;

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!event.isPrimary || event.button !== 0) return;
    if ((event.target as Element).closest('button, a')) return;
    drag.current = { pointerId: event.pointerId, startY: event.clientY, startTop: top, moved: false };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== event.pointerId) return;
    const dy = event.clientY - d.startY;
    if (!d.moved && Math.abs(dy) < DRAG_THRESHOLD_PX) return;
    d.moved = true;
    setTop(clampIslandTop(d.startTop + dy, frameOf(island.current)));
  };
  const onPointerEnd = (event: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== event.pointerId) return;
    drag.current = null;
    if (!d.moved) return;
    swallowClick.current = true;
    const next = clampIslandTop(d.startTop + (event.clientY - d.startY), frameOf(island.current));
    setTop(next);
    saveIslandTop(storage(), next);
  };
  const onClickCapture = (event: React.MouseEvent) => {
    if (!swallowClick.current) return;
    swallowClick.current = false;
    event.preventDefault();
    event.stopPropagation();
  };

  const media = item.media;
  const toggle = () => {
    if (!media) return;
    if (item.playing) media.pause();
    else playMedia(media, item.ended ? 0 : undefined);
  };
  const replay = () => {
    if (item.error || !media) {
      const { media: _old, playing: _p, buffering: _b, ended: _e, error: _x, ...start } = item;
      startPlayback(start, undefined, 0);
    } else playMedia(media, 0);
  };
  const path = messageTargetPath(item.target);
  const title = item.kind === 'circleVideo' ? t('voiceMsg.circleMessage') : item.title;

  return (
    <div
      ref={island}
      className={styles.island}
      style={{ top }}
      role="region"
      aria-label={title}
      data-region="media-island"
      data-kind={item.kind}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      onClickCapture={onClickCapture}
    >
      <button type="button" className={`${styles.play} ${item.kind === 'circleVideo' ? styles.round : ''}`} onClick={toggle} aria-label={t(item.playing ? 'voiceMsg.pause' : 'voiceMsg.play')} data-action="island-toggle">
        {item.kind === 'circleVideo' && item.posterUrl ? <img src={item.posterUrl} alt="" className={styles.poster} /> : null}
        <span className={styles.glyph} aria-hidden="true">{item.playing ? '❚❚' : '▶'}</span>
      </button>
      {item.playing ? <BrandMascot mood="listen" size={28} /> : null}
      <div className={styles.text}>
        <strong className={styles.title}>{title}</strong>
        <span className={styles.time} data-time>{`${clockText(item.currentTime)} / ${clockText(item.duration)}`}</span>
      </div>
      <button type="button" className={styles.action} disabled={!path} onClick={() => path && onOpenTarget(path)} aria-label={t('mediaIsland.openMessage')} title={t('mediaIsland.openMessage')}>↗</button>
      <button type="button" className={styles.action} onClick={replay} aria-label={t('mediaIsland.replay')} title={t('mediaIsland.replay')}>↻</button>
      <button type="button" className={styles.action} onClick={() => stopPlayback()} aria-label={t('mediaIsland.close')} title={t('mediaIsland.close')}>×</button>
    </div>
  );
}
