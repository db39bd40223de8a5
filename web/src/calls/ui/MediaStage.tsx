// The stage of a call: one tile per shared screen and camera, in a spotlight with a filmstrip or a
// grid; the member hides, reorders and focuses tiles, and every remote video is asked for at the
// quality its place on screen needs.

import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { IconGrid, IconMicOff, IconFullscreen, IconUser, IconX } from '../../brand/icons/Icons';
import { UserAvatar } from '../../core/media/UserAvatar';
import type { User } from '../../core/records/user';
import type { VoiceEngineApi } from '../voice/types';
import { CameraTile } from './CameraTile';
import { displayName, latestReaction, peopleOf } from './people';
import { ScreenTile } from './ScreenTile';
import {
  CONSTRAINED_VIEWPORT_QUERY, buildTiles, dropTile, focusTarget, newScreens, orderTiles, physicalWidth, sameSubscription, spotlightKey, stageLayout, subscriptionFor, widthBucket,
  type MediaTile, type ReceiveQuality, type Subscription, type TileKind, type TilePlace,
} from './stageRules';
import { useOpenProfile } from '../../social/ProfileOpener';
import styles from './CallUi.module.css';

export interface FocusRequest { userId: string; tick: number }

export interface MediaStageProps {
  currentUser: User;
  users: readonly User[];
  engine: VoiceEngineApi;
  theater: boolean;
  onToggleTheater?: (() => void) | undefined;
  focusRequest: FocusRequest | null;
  annotationChannelId: string | null;
}

type SubscriptionSink = (userId: string, kind: TileKind, level: string, mode: string) => void;

function qualityOf(qualities: unknown, userId: string): ReceiveQuality {
  const raw = qualities instanceof Map ? qualities.get(userId) : qualities && typeof qualities === 'object' ? (qualities as Record<string, unknown>)[userId] : undefined;
  return raw === '2k' || raw === '1080' || raw === '720' || raw === '480' || raw === '360' ? raw : 'auto';
}

function usePageVisible(): boolean {
  const [visible, setVisible] = useState(() => document.visibilityState === 'visible');
  useEffect(() => {
    const on = () => setVisible(document.visibilityState === 'visible');
    document.addEventListener('visibilitychange', on);
    return () => document.removeEventListener('visibilitychange', on);
  }, []);
  return visible;
}

function useMatch(query: string): boolean {
  const [match, setMatch] = useState(() => window.matchMedia(query).matches);
  useEffect(() => {
    const list = window.matchMedia(query);
    const on = () => setMatch(list.matches);
    list.addEventListener('change', on);
    return () => list.removeEventListener('change', on);
  }, [query]);
  return match;
}

/** The device pixel ratio, followed as the window moves between screens or zooms. */
function usePixelRatio(): number {
  const [ratio, setRatio] = useState(() => window.devicePixelRatio || 1);
  useEffect(() => {
    const list = window.matchMedia(`(resolution: ${ratio}dppx)`);
    const on = () => setRatio(window.devicePixelRatio || 1);
    list.addEventListener('change', on);
    return () => list.removeEventListener('change', on);
  }, [ratio]);
  return ratio;
}

/** Holds a screen wake lock while the stage has tiles, asking again whenever the page comes back. */
function useWakeLock(active: boolean) {
  useEffect(() => {
    const nav = navigator as Navigator & { wakeLock?: { request: (type: 'screen') => Promise<{ release: () => Promise<void> }> } };
    if (!active || !nav.wakeLock) return undefined;
    let lock: { release: () => Promise<void> } | null = null;
    let alive = true;
    const request = () => {
      if (document.visibilityState !== 'visible') return;
      void nav.wakeLock!.request('screen').then((l) => { if (alive) lock = l; else void l.release(); }, () => undefined);
    };
    request();
    document.addEventListener('visibilitychange', request);
    return () => {
      alive = false;
      document.removeEventListener('visibilitychange', request);
      void lock?.release().catch(() => undefined);
    };
  }, [active]);
}

interface Measure { cssWidth: number | null; inViewport: boolean }

export function MediaStage(p: MediaStageProps) {
  const { t, i18n } = useTranslation();
  const openProfile = useOpenProfile();
  const { engine, currentUser: me } = p;
  const byId = useMemo(() => new Map(p.users.map((u) => [u.id, u])), [p.users]);
  const names = useMemo(() => new Map(engine.participants.map((x) => [x.userId, x.username])), [engine.participants]);
  const tiles = useMemo(() => buildTiles({
    currentUserId: me.id, currentUserName: displayName(me, me.id), t: (k, v) => t(k, v ?? {}),
    localScreenStream: engine.localScreenStream ?? null, remoteScreenStreams: engine.remoteScreenStreams ?? new Map(),
    localCameraStream: engine.localCameraStream ?? null, remoteCameraStreams: engine.remoteCameraStreams ?? new Map(),
    nameOf: (id) => { const u = byId.get(id); return u ? displayName(u, id) : names.get(id) || null; },
  }), [me, engine.localScreenStream, engine.remoteScreenStreams, engine.localCameraStream, engine.remoteCameraStreams, byId, names, t]);

  const [userOrder, setUserOrder] = useState<string[]>([]);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [chosen, setChosen] = useState<string | null>(null);
  const [gallery, setGallery] = useState(false);
  const [dragSource, setDragSource] = useState<string | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [measures, setMeasures] = useState<Record<string, Measure>>({});
  const seen = useRef(new Set<string>());
  const sent = useRef(new Map<string, Subscription>());

  // A screen seen for the first time takes the spotlight, even if it had been hidden.
  useEffect(() => {
    const fresh = newScreens(tiles, seen.current);
    for (const tile of tiles) seen.current.add(tile.key);
    const last = fresh[fresh.length - 1];
    if (!last) return;
    setChosen(last);
    setHidden((h) => { const n = new Set(h); for (const k of fresh) n.delete(k); return n; });
  }, [tiles]);

  // A focus request shows the user's screen (else any tile of theirs) in the spotlight.
  // Only a change of the counter asks: a request older than this stage was already answered.
  const lastTick = useRef<number | null>(p.focusRequest?.tick ?? null);
  useEffect(() => {
    const req = p.focusRequest;
    if (!req || req.tick === lastTick.current) return;
    lastTick.current = req.tick;
    const key = focusTarget(tiles, req.userId);
    if (!key) return;
    setChosen(key);
    setGallery(false);
    setHidden((h) => { const n = new Set(h); n.delete(key); return n; });
  }, [p.focusRequest, tiles]);

  const ordered = orderTiles(tiles, userOrder, i18n.language);
  const visible = ordered.filter((tile) => !hidden.has(tile.key));
  const spotlight = spotlightKey({ visible, chosen, theater: p.theater, gallery });
  const layout = stageLayout(visible.map((tile) => tile.key), spotlight);
  const placeOf = (key: string): TilePlace => (layout.kind === 'spotlight' ? (key === layout.spotlight ? 'spotlight' : 'filmstrip') : 'grid');

  // Subscriptions: recomputed on every change that matters, sent only when they differ.
  const pageVisible = usePageVisible();
  const constrained = useMatch(CONSTRAINED_VIEWPORT_QUERY);
  const ratio = usePixelRatio();
  const sink = engine.requestVideoSubscription as unknown as SubscriptionSink | undefined;
  const decide = useCallback((tile: MediaTile, asIfVisible = false): Subscription => {
    const m = measures[tile.key];
    const width = m?.cssWidth ? physicalWidth(m.cssWidth, ratio) : null;
    return subscriptionFor({
      kind: tile.kind, pageHidden: asIfVisible ? false : !pageVisible, tileHidden: asIfVisible ? false : hidden.has(tile.key),
      inViewport: asIfVisible ? true : m?.inViewport ?? true, place: placeOf(tile.key), quality: qualityOf(engine.screenQualities, tile.userId),
      width: width === null ? null : width, constrainedViewport: constrained,
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [measures, ratio, pageVisible, hidden, engine.screenQualities, constrained, layout.kind, spotlight]);
  useEffect(() => {
    if (!sink) return;
    for (const tile of tiles) {
      if (tile.isLocal) continue;
      const next = decide(tile);
      if (sameSubscription(sent.current.get(tile.key), next)) continue;
      sent.current.set(tile.key, next);
      sink(tile.userId, tile.kind, next.level, next.mode);
    }
  }, [tiles, decide, sink]);
  const remoteTiles = useRef(tiles);
  remoteTiles.current = tiles;
  useEffect(() => () => {
    for (const tile of remoteTiles.current) if (!tile.isLocal) sink?.(tile.userId, tile.kind, 'off', 'adaptive');
    sent.current.clear();
  }, [sink]);

  useWakeLock(tiles.length > 0);

  const setMeasure = useCallback((key: string, change: Partial<Measure>) => {
    setMeasures((all) => {
      const before = all[key] ?? { cssWidth: null, inViewport: true };
      const next = { ...before, ...change };
      // A width change that keeps the screen in its bucket changes nothing that is sent.
      if (change.cssWidth !== undefined && before.cssWidth !== null && change.cssWidth !== null && change.inViewport === undefined
        && widthBucket(physicalWidth(before.cssWidth, window.devicePixelRatio || 1)) === widthBucket(physicalWidth(change.cssWidth, window.devicePixelRatio || 1))) return all;
      return { ...all, [key]: next };
    });
  }, []);

  if (tiles.length === 0) return null;

  const joinedPeople = peopleOf(engine.participants, true, me, p.users);
  const signals = (userId: string) => {
    const reaction = latestReaction(engine.reactions, userId);
    return (
      <span className={styles.signals}>
        {engine.handRaisedUserIds.has(userId) ? <span title={t('voiceModeration.handRaised')}>✋</span> : null}
        {engine.forceMutedUserIds.has(userId) ? <span title={t('voiceModeration.mutedByModerator')}><IconMicOff size={13} /></span> : null}
        {reaction ? <span key={reaction.id}>{reaction.emoji}</span> : null}
      </span>
    );
  };

  const renderTile = (tile: MediaTile, place: TilePlace) => {
    const inSpot = place === 'spotlight';
    const choose = () => { if (!inSpot) { setChosen(tile.key); setGallery(false); } };
    const onKey = (e: KeyboardEvent) => { if (!inSpot && (e.key === 'Enter' || e.key === ' ') && e.target === e.currentTarget) { e.preventDefault(); choose(); } };
    const speaking = tile.kind === 'camera' && engine.speakingUserIds.has(tile.userId);
    const actions = (
      <span className={styles.tileActions}>
        <button type="button" title={t('voiceArea.profile')} aria-label={t('voiceArea.profile')} onClick={(e) => { e.stopPropagation(); openProfile(tile.userId, e.currentTarget); }} data-action="tile-profile"><IconUser size={13} /></button>
        {inSpot ? (
          <button type="button" title={t('voiceArea.collapseToGrid')} aria-label={t('voiceArea.collapseToGrid')} onClick={(e) => { e.stopPropagation(); if (p.theater) setGallery(true); else setChosen(null); }}><IconGrid size={13} /></button>
        ) : (
          <button type="button" title={t('voiceArea.expandToStage')} aria-label={t('voiceArea.expandToStage')} onClick={(e) => { e.stopPropagation(); choose(); }}><IconFullscreen size={13} /></button>
        )}
        {visible.length > 1 ? (
          <button type="button" title={t('voiceArea.hideStream')} aria-label={t('voiceArea.hideStream')} onClick={(e) => { e.stopPropagation(); setHidden((h) => new Set([...h, tile.key])); if (chosen === tile.key) setChosen(null); }}><IconX size={13} /></button>
        ) : null}
      </span>
    );
    const remoteScreen = tile.kind === 'screen' && !tile.isLocal;
    const shareId = tile.kind === 'screen' ? (tile.isLocal ? engine.localScreenShareSessionId : engine.remoteScreenShareSessionIds?.get(tile.userId)) ?? tile.stream.id : null;
    return (
      <MeasuredTile key={tile.key} tileKey={tile.key} place={place} onMeasure={setMeasure}
        title={t('voiceArea.viewStream', { name: tile.name })} speaking={speaking} dropTarget={dropTarget === tile.key}
        onClick={choose} onKeyDown={onKey} selectable={!inSpot}
        onDragStart={() => setDragSource(tile.key)}
        onDragOver={() => { if (dragSource && dragSource !== tile.key) setDropTarget(tile.key); }}
        onDrop={() => { if (dragSource) setUserOrder(dropTile(ordered.map((x) => x.key), dragSource, tile.key)); setDragSource(null); setDropTarget(null); }}
        onDragEnd={() => { setDragSource(null); setDropTarget(null); }}
        userId={tile.userId}
      >
        {tile.kind === 'screen' ? (
          <ScreenTile
            stream={tile.stream}
            label={tile.label}
            quality={remoteScreen && inSpot ? qualityOf(engine.screenQualities, tile.userId) : undefined}
            onQualityChange={remoteScreen && inSpot && engine.requestScreenQuality ? (q) => (engine.requestScreenQuality as unknown as (userId: string, q: ReceiveQuality) => void)(tile.userId, q) : undefined}
            onPlaybackStall={remoteScreen && sink ? () => { const next = decide(tile, true); sent.current.set(tile.key, next); sink(tile.userId, tile.kind, next.level, next.mode); } : undefined}
            theater={p.theater}
            onToggleTheater={p.onToggleTheater}
            annotation={p.annotationChannelId && shareId ? { channelId: p.annotationChannelId, hostUserId: tile.userId, shareSessionId: shareId, currentUserId: me.id, isHost: tile.isLocal } : null}
          >
            {signals(tile.userId)}
          </ScreenTile>
        ) : (
          <CameraTile stream={tile.stream} label={tile.label} isLocal={tile.isLocal} main={inSpot}>{signals(tile.userId)}</CameraTile>
        )}
        {actions}
      </MeasuredTile>
    );
  };

  const hiddenChip = hidden.size > 0 && tiles.some((x) => hidden.has(x.key)) ? (
    <button type="button" className={styles.small} title={t('voiceArea.showHiddenStreams')} onClick={() => setHidden(new Set())} data-action="show-hidden">
      {t('voiceArea.hiddenStreams', { count: tiles.filter((x) => hidden.has(x.key)).length })}
    </button>
  ) : null;
  const withTile = new Set(tiles.map((x) => x.userId));
  const presence = p.theater ? joinedPeople.filter((x) => !withTile.has(x.userId)).map((person) => (
    <div key={`presence-${person.userId}`} className={styles.presence} title={t('voiceArea.inVoiceName', { name: person.name })} data-presence={person.userId} data-speaking={engine.speakingUserIds.has(person.userId)} onClick={(e) => openProfile(person.userId, e.currentTarget)}>
      <span className={styles.popAvatar}><UserAvatar userId={person.userId} username={person.name} avatarUrl={person.avatarUrl ?? null} /></span>
      <span>{person.name}</span>
      {(person.self ? engine.muted : engine.mutedUserIds.has(person.userId)) ? <IconMicOff size={12} /> : null}
      {signals(person.userId)}
    </div>
  )) : [];

  return (
    <div className={styles.stage} data-region="media-stage" data-layout={layout.kind} data-spotlight={layout.kind === 'spotlight' ? layout.spotlight : undefined}>
      {layout.kind === 'spotlight' ? (
        <>
          <div className={styles.spotlight}>{renderTile(visible.find((x) => x.key === layout.spotlight)!, 'spotlight')}</div>
          <div className={styles.filmstrip}>
            {layout.filmstrip.map((key) => renderTile(visible.find((x) => x.key === key)!, 'filmstrip'))}
            {presence}
            {hiddenChip}
          </div>
        </>
      ) : (
        <>
          {layout.tiles.length > 0 ? <div className={styles.grid} data-size={layout.size}>{layout.tiles.map((key) => renderTile(visible.find((x) => x.key === key)!, 'grid'))}</div> : null}
          {hiddenChip || presence.length ? (
            <div className={styles.hiddenRow}>
              {presence}
              {hiddenChip}
              {layout.allHidden ? <span>{t('voiceArea.allHidden')}</span> : null}
            </div>
          ) : null}
        </>
      )}
    </div>
  );
}

interface MeasuredTileProps {
  tileKey: string;
  userId: string;
  place: TilePlace;
  title: string;
  speaking: boolean;
  dropTarget: boolean;
  selectable: boolean;
  onMeasure: (key: string, change: Partial<Measure>) => void;
  onClick: () => void;
  onKeyDown: (e: KeyboardEvent) => void;
  onDragStart: () => void;
  onDragOver: () => void;
  onDrop: () => void;
  onDragEnd: () => void;
  children: React.ReactNode;
}

/** A tile's frame: it reports its width and whether it is on screen, and takes part in drag and drop. */
function MeasuredTile(p: MeasuredTileProps) {
  const ref = useRef<HTMLDivElement>(null);
  const { tileKey, onMeasure } = p;
  useEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    const resize = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(() => onMeasure(tileKey, { cssWidth: el.getBoundingClientRect().width || null })) : null;
    resize?.observe(el);
    const seen = typeof IntersectionObserver !== 'undefined'
      ? new IntersectionObserver((entries) => { for (const e of entries) onMeasure(tileKey, { inViewport: e.isIntersecting }); }, { threshold: 0.01 })
      : null;
    seen?.observe(el);
    return () => {
      resize?.disconnect();
      seen?.disconnect();
    };
  }, [tileKey, onMeasure]);
  return (
    <div
      ref={ref}
      className={styles.tile}
      style={{ display: 'flex' }}
      title={p.title}
      data-tile={p.tileKey}
      data-user={p.userId}
      data-place={p.place}
      data-speaking={p.speaking}
      data-drop-target={p.dropTarget}
      role={p.selectable ? 'button' : undefined}
      tabIndex={p.selectable ? 0 : undefined}
      draggable
      onClick={p.onClick}
      onKeyDown={p.onKeyDown}
      onDragStart={p.onDragStart}
      onDragOver={(e) => { e.preventDefault(); p.onDragOver(); }}
      onDrop={(e) => { e.preventDefault(); p.onDrop(); }}
      onDragEnd={p.onDragEnd}
    >
      {p.children}
    </div>
  );
}
