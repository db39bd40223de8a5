// A round video in its row: the poster (or a still of the clip) inside a ring that shows the
// played share and seeks by its angle. While the store plays this item the face is drawn from
// the store's hidden element, so the sound and the picture are the same playback.

import { useEffect, useRef, type PointerEvent, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { ProgressRing } from './ProgressRing';
import { playMedia, startPlayback, updatePlayback, validDuration, type PlaybackTarget } from './playbackStore';
import { playbackId, usePlaybackItem } from './usePlaybackItem';
import { circleNameDuration } from '../recorder/names';
import styles from './Players.module.css';

export interface RoundVideoPlayerProps {
  name: string;
  messageId?: string | undefined;
  localFile?: File | null | undefined;
  posterUrl?: string | undefined;
  previewSource?: string | undefined;
  source: string | null;
  fallbackSource?: string | undefined;
  sourceType?: string | undefined;
  durationSeconds?: number | undefined;
  own?: boolean | undefined;
  loading?: boolean | undefined;
  /** The element whose visibility counts, when not the player itself. */
  observeRef?: RefObject<HTMLElement | null> | undefined;
  onActivate?: (() => void) | undefined;
  onDeactivate?: (() => void) | undefined;
  onError?: (() => void) | undefined;
  onReady?: (() => void) | undefined;
  onPosterError?: (() => void) | undefined;
  uploadLabel?: string | undefined;
  uploadStatusLabel?: string | undefined;
  uploadProgress?: number | undefined;
  target?: PlaybackTarget | undefined;
}

const RING_R = 47.8;
const RING_C = 2 * Math.PI * RING_R;

/** The share of a turn from the top, clockwise, of a point around the centre of a box. */
export function ringFraction(x: number, y: number, box: { left: number; top: number; width: number; height: number }): number {
  const dx = x - (box.left + box.width / 2);
  const dy = y - (box.top + box.height / 2);
  const angle = Math.atan2(dx, -dy);
  return (angle < 0 ? angle + 2 * Math.PI : angle) / (2 * Math.PI);
}

export function RoundVideoPlayer(props: RoundVideoPlayerProps) {
  const { t } = useTranslation();
  const id = playbackId('circleVideo', props.target, { messageId: props.messageId, url: props.source ?? undefined, name: props.name });
  const { state, ref } = usePlaybackItem(id, props.observeRef);
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const duration = validDuration(state?.duration, 'circleVideo') || validDuration(props.durationSeconds, 'circleVideo') || circleNameDuration(props.name);
  const played = duration > 0 && state ? Math.min(1, state.currentTime / duration) : 0;
  const playing = !!state?.playing;
  const active = !!state?.media && !state.error;
  const seeking = useRef<{ wasPlaying: boolean } | null>(null);

  // The face follows the hidden element while this item is the store's.
  const media = state?.media;
  useEffect(() => {
    const face = canvas.current;
    if (!face || !(media instanceof HTMLVideoElement)) return undefined;
    const context = face.getContext('2d');
    if (!context) return undefined;
    const side = Math.min(600, Math.round(face.clientWidth * (window.devicePixelRatio || 1))) || 208;
    face.width = side;
    face.height = side;
    let handle = 0;
    const draw = () => {
      if (document.hidden) return;
      const w = media.videoWidth;
      const h = media.videoHeight;
      if (!w || !h) return;
      const crop = Math.min(w, h);
      context.drawImage(media, (w - crop) / 2, (h - crop) / 2, crop, crop, 0, 0, side, side);
    };
    const loop = () => {
      draw();
      if (!media.paused && !media.ended) handle = requestAnimationFrame(loop);
    };
    const events = ['loadeddata', 'play', 'seeked', 'pause', 'ended'];
    const onEvent = () => {
      cancelAnimationFrame(handle);
      loop();
    };
    for (const type of events) media.addEventListener(type, onEvent);
    document.addEventListener('visibilitychange', onEvent);
    onEvent();
    return () => {
      cancelAnimationFrame(handle);
      for (const type of events) media.removeEventListener(type, onEvent);
      document.removeEventListener('visibilitychange', onEvent);
    };
  }, [media]);

  const reported = useRef('');
  useEffect(() => {
    const source = props.source ?? '';
    if (state?.error && reported.current !== source) {
      reported.current = source;
      props.onError?.();
    }
  }, [state?.error, props]);
  const wasEnded = useRef(false);
  useEffect(() => {
    if (state?.ended && !wasEnded.current) props.onDeactivate?.();
    wasEnded.current = !!state?.ended;
  }, [state?.ended, props]);

  const press = () => {
    if (active && state?.media) {
      if (playing) state.media.pause();
      else playMedia(state.media, state.ended ? 0 : undefined);
      return;
    }
    if (!props.source && !props.localFile) return;
    props.onActivate?.();
    startPlayback({
      kind: 'circleVideo', id, title: t('voiceMsg.circleMessage'), name: props.name, source: props.source ?? '', fallbackSource: props.fallbackSource,
      sourceType: props.sourceType, posterUrl: props.posterUrl, duration, visibleInTimeline: true, target: props.target,
    }, props.localFile ?? undefined);
  };

  const seekTo = (event: PointerEvent<SVGSVGElement>) => {
    if (!state?.media || duration <= 0) return;
    const at = ringFraction(event.clientX, event.clientY, event.currentTarget.getBoundingClientRect()) * duration;
    state.media.currentTime = at;
    updatePlayback(id, { currentTime: at });
  };
  const onRingDown = (event: PointerEvent<SVGSVGElement>) => {
    if (!state?.media) return;
    event.stopPropagation();
    seeking.current = { wasPlaying: playing };
    state.media.pause();
    event.currentTarget.setPointerCapture(event.pointerId);
    seekTo(event);
  };
  const onRingUp = (event: PointerEvent<SVGSVGElement>) => {
    const was = seeking.current;
    seeking.current = null;
    if (was?.wasPlaying && state?.media) playMedia(state.media);
    event.stopPropagation();
  };

  const still = !props.posterUrl ? props.previewSource ?? props.source ?? undefined : undefined;
  const nothingKnown = !props.posterUrl && !still && !props.localFile;
  return (
    <div
      ref={(el) => {
        ref.current = el;
      }}
      className={styles.round}
      data-kind="roundVideo"
      data-playing={playing ? 'true' : undefined}
      data-testid="round-player"
    >
      <button type="button" className={styles.roundFace} onClick={press} title={t('voiceMsg.circleMessage')} aria-label={t('voiceMsg.circleMessage')} data-testid="round-play">
        {props.posterUrl ? <img src={props.posterUrl} alt="" onError={props.onPosterError} onLoad={props.onReady} /> : null}
        {still ? <video src={still} muted loop playsInline preload="metadata" onLoadedData={props.onReady} /> : null}
        {nothingKnown ? <span className={styles.skeleton} aria-hidden="true" /> : null}
        {active ? <canvas ref={canvas} className={styles.roundCanvas} /> : null}
        <span className={styles.badge} aria-hidden="true">{playing ? '❚❚' : '▶'}</span>
      </button>
      <svg className={styles.roundRing} viewBox="0 0 100 100" onPointerDown={onRingDown} onPointerMove={(e) => seeking.current && seekTo(e)} onPointerUp={onRingUp} aria-hidden="true">
        <circle cx="50" cy="50" r={RING_R} fill="none" stroke="currentColor" strokeOpacity="0.18" strokeWidth="2.2" />
        <circle className={styles.ringHit} cx="50" cy="50" r={RING_R} fill="none" stroke="transparent" strokeWidth="9" />
        <circle cx="50" cy="50" r={RING_R} fill="none" stroke="currentColor" strokeWidth="2.2" strokeLinecap="round" strokeDasharray={`${played * RING_C} ${RING_C}`} transform="rotate(-90 50 50)" />
      </svg>
      {props.loading ? (
        <div className={styles.roundUpload}>
          <ProgressRing value={props.uploadProgress} label={props.uploadLabel ?? t('voiceMsg.loadingAudio')} />
          {props.uploadStatusLabel ? <span>{props.uploadStatusLabel}</span> : null}
        </div>
      ) : null}
    </div>
  );
}
