// A shared screen: plays the stream, recovers it when frames stop coming, zooms and pans, and
// carries the resolution, the receive-quality choice and the drawing tools.

import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandCompanion } from '../../brand';
import { IconZoomReset } from '../../brand/icons/Icons';
import { ScreenAnnotation, type AnnotationDescriptor } from '../annotation';
import { RECEIVE_QUALITIES, type ReceiveQuality } from './stageRules';
import { zoomByWheel, zoomByPinch } from './zoom';
import styles from './CallUi.module.css';

export interface ScreenTileProps {
  stream: MediaStream;
  label: string;
  quality?: ReceiveQuality | undefined;
  onQualityChange?: ((quality: ReceiveQuality) => void) | undefined;
  onPlaybackStall?: (() => void) | undefined;
  theater?: boolean;
  onToggleTheater?: (() => void) | undefined;
  annotation?: AnnotationDescriptor | null | undefined;
  /** Extra content over the video (e.g. badges of the tile). */
  children?: ReactNode;
}

const CHECK_MS = 2000;
const STALL_MS = 6000;
const FIRST_STALL_MS = 3000;
const RECOVER_GAP_MS = 5000;

function useStallWatchdog(video: React.RefObject<HTMLVideoElement | null>, stream: MediaStream, onStall?: () => void) {
  useEffect(() => {
    const el = video.current;
    if (!el) return undefined;
    const started = performance.now();
    let lastProgress: number | null = null;
    let framesAtProgress = 0;
    let lastRecovery = -Infinity;
    let attempts = 0;
    let frameHandle = 0;
    const decoded = () => (el as HTMLVideoElement & { getVideoPlaybackQuality?: () => VideoPlaybackQuality }).getVideoPlaybackQuality?.().totalVideoFrames ?? 0;
    const progress = () => {
      lastProgress = performance.now();
      framesAtProgress = decoded();
      attempts = 0;
    };
    const hasFrameCallback = 'requestVideoFrameCallback' in el;
    const onFrame = () => {
      progress();
      frameHandle = (el as HTMLVideoElement & { requestVideoFrameCallback: (cb: () => void) => number }).requestVideoFrameCallback(onFrame);
    };
    if (hasFrameCallback) onFrame();
    const track = () => stream.getVideoTracks()[0];
    const recover = () => {
      const now = performance.now();
      if (document.visibilityState !== 'visible' || el.srcObject !== stream || now - lastRecovery < RECOVER_GAP_MS) return;
      const repeated = attempts > 0 && track()?.muted === false;
      if (el.error || decoded() - framesAtProgress > 2 || repeated) {
        el.srcObject = null;
        el.srcObject = stream;
      }
      lastRecovery = now;
      attempts++;
      void el.play().catch(() => undefined);
      onStall?.();
    };
    const check = () => {
      if (document.visibilityState !== 'visible') return;
      const now = performance.now();
      const since = lastProgress ?? started;
      if (now - since > (lastProgress === null ? FIRST_STALL_MS : STALL_MS)) recover();
    };
    const soon = () => window.setTimeout(check, 1500);
    const resume = () => {
      void el.play().catch(() => undefined);
      if (lastProgress !== null && performance.now() - lastProgress > 2000) recover();
    };
    const onPause = () => { if (track()?.readyState === 'live') resume(); };
    const listeners: Array<[EventTarget, string, () => void]> = [
      [el, 'playing', progress], [el, 'loadeddata', progress], [el, 'stalled', soon], [el, 'waiting', soon], [el, 'pause', onPause],
      [el, 'webkitendfullscreen', resume], [document, 'fullscreenchange', resume], [window, 'pageshow', resume],
      [document, 'visibilitychange', () => { if (document.visibilityState === 'visible') resume(); }],
    ];
    if (!hasFrameCallback) listeners.push([el, 'timeupdate', progress]);
    const t = track();
    if (t) listeners.push([t, 'mute', soon], [t, 'unmute', resume]);
    for (const [target, type, fn] of listeners) target.addEventListener(type, fn);
    const timer = window.setInterval(check, CHECK_MS);
    return () => {
      window.clearInterval(timer);
      for (const [target, type, fn] of listeners) target.removeEventListener(type, fn);
      if (hasFrameCallback) (el as HTMLVideoElement & { cancelVideoFrameCallback: (h: number) => void }).cancelVideoFrameCallback(frameHandle);
    };
  }, [video, stream, onStall]);
}

export function ScreenTile(p: ScreenTileProps) {
  const { t } = useTranslation();
  const video = useRef<HTMLVideoElement>(null);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const drag = useRef<{ x: number; y: number; panX: number; panY: number } | null>(null);
  const pinch = useRef<{ distance: number; zoom: number } | null>(null);
  const pointers = useRef(new Map<number, { x: number; y: number }>());

  useEffect(() => {
    const el = video.current;
    if (!el) return undefined;
    if (el.srcObject !== p.stream) el.srcObject = p.stream;
    const measure = () => { if (el.videoWidth > 0) setSize({ width: el.videoWidth, height: el.videoHeight }); };
    el.addEventListener('loadedmetadata', measure);
    el.addEventListener('resize', measure);
    measure();
    void el.play().catch(() => undefined);
    return () => {
      el.removeEventListener('loadedmetadata', measure);
      el.removeEventListener('resize', measure);
    };
  }, [p.stream]);
  useStallWatchdog(video, p.stream, p.onPlaybackStall);

  const applyZoom = useCallback((next: number) => {
    setZoom(next);
    if (next === 1) setPan({ x: 0, y: 0 });
  }, []);

  const onPointerDown = (e: ReactPointerEvent) => {
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (pointers.current.size === 2) {
      const [a, b] = [...pointers.current.values()];
      pinch.current = { distance: Math.hypot(a!.x - b!.x, a!.y - b!.y), zoom };
      drag.current = null;
    } else if (zoom > 1) {
      drag.current = { x: e.clientX, y: e.clientY, panX: pan.x, panY: pan.y };
    }
  };
  const onPointerMove = (e: ReactPointerEvent) => {
    if (!pointers.current.has(e.pointerId)) return;
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (pinch.current && pointers.current.size === 2) {
      const [a, b] = [...pointers.current.values()];
      applyZoom(zoomByPinch(pinch.current.zoom, pinch.current.distance, Math.hypot(a!.x - b!.x, a!.y - b!.y)));
    } else if (drag.current) {
      setPan({ x: drag.current.panX + e.clientX - drag.current.x, y: drag.current.panY + e.clientY - drag.current.y });
    }
  };
  const onPointerUp = (e: ReactPointerEvent) => {
    pointers.current.delete(e.pointerId);
    if (pointers.current.size < 2) pinch.current = null;
    if (pointers.current.size === 0) drag.current = null;
  };

  const onDoubleClick = () => {
    const el = video.current?.parentElement;
    if (p.onToggleTheater) {
      if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
      p.onToggleTheater();
      return;
    }
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
    else if (el?.requestFullscreen) void el.requestFullscreen().catch(() => (video.current as HTMLVideoElement & { webkitEnterFullscreen?: () => void })?.webkitEnterFullscreen?.());
  };

  const qualitySelect = p.onQualityChange ? (
    <label className={p.theater ? styles.qualitySelect : undefined} title={t('voiceArea.receiveQuality')} onClick={(e) => e.stopPropagation()}>
      <span className={styles.hint}>{t('voiceArea.quality')} </span>
      <select value={p.quality ?? 'auto'} onChange={(e) => p.onQualityChange?.(e.target.value as ReceiveQuality)} aria-label={t('voiceArea.receiveQuality')}>
        {RECEIVE_QUALITIES.map((q) => <option key={q} value={q}>{q === 'auto' ? t('voiceArea.auto') : q === '2k' ? '2K' : `${q}p`}</option>)}
      </select>
    </label>
  ) : null;

  return (
    <div
      className={styles.tile}
      style={{ cursor: zoom > 1 ? 'grab' : undefined, touchAction: 'none' }}
      data-kind="screen"
      onWheel={(e) => applyZoom(zoomByWheel(zoom, e.deltaY))}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onDoubleClick={onDoubleClick}
    >
      <video ref={video} muted playsInline autoPlay style={{ transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})` }} />
      {!size ? (
        <div className={styles.connecting}>
          <BrandCompanion signal="connecting" size={62} steady showSignal={false} />
          <span>{t('voiceArea.connectingScreen')}<span aria-hidden="true">…</span></span>
        </div>
      ) : null}
      {p.annotation && size ? <ScreenAnnotation descriptor={p.annotation} videoSize={size} zoom={zoom} pan={pan} stream={p.stream} displaySurface={(p.stream.getVideoTracks()[0]?.getSettings() as { displaySurface?: string } | undefined)?.displaySurface ?? null} label={p.label} /> : null}
      {p.children}
      <div className={styles.tileLabel}>
        <span>{p.label}</span>
        {size ? <span className={styles.resolution} title={t('voiceArea.currentResolution')}>{size.width}×{size.height}</span> : null}
        {!p.theater ? qualitySelect : null}
        {zoom > 1 ? (
          <button type="button" className={styles.small} onClick={(e) => { e.stopPropagation(); applyZoom(1); }} title={t('voiceArea.zoomHint')}>
            <IconZoomReset size={12} /> {t('voiceArea.resetZoom', { pct: Math.round(zoom * 100) })}
          </button>
        ) : null}
      </div>
      {p.theater ? qualitySelect : null}
    </div>
  );
}
