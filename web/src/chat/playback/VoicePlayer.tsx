// A voice message (or any audio file) in its row: play and pause through the page-wide store,
// the waveform as the seek bar, the time, and a download link.

import { useEffect, useMemo, useRef, type KeyboardEvent, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { isVoiceName } from '../attachments/kinds';
import { clockText, voiceNameDuration, waveformBars } from '../recorder/names';
import { ProgressRing } from './ProgressRing';
import { playMedia, startPlayback, validDuration, type PlaybackTarget } from './playbackStore';
import { playbackId, usePlaybackItem } from './usePlaybackItem';
import styles from './Players.module.css';

export interface VoicePlayerProps {
  /** The address to play; null while it is being resolved. */
  url: string | null;
  fallbackSource?: string | undefined;
  localFile?: File | null | undefined;
  name: string;
  messageId?: string | undefined;
  onError?: (() => void) | undefined;
  loading?: boolean | undefined;
  target?: PlaybackTarget | undefined;
  onListened?: (() => void) | undefined;
  /** Direct conversations: my voice message was played, or theirs is not played yet. */
  listenedMark?: 'listened' | 'notListened' | undefined;
  /** Saves the file under its name. */
  onDownload?: (() => void) | undefined;
}

export function VoicePlayer(props: VoicePlayerProps) {
  const { t } = useTranslation();
  const { url, name } = props;
  const id = playbackId('voice', props.target, { messageId: props.messageId, url: url ?? undefined, name });
  const { state, ref } = usePlaybackItem(id);
  const bars = useMemo(() => waveformBars(name || url || ''), [name, url]);
  const label = isVoiceName(name) ? t('voiceMsg.voiceMessage') : name || t('voiceMsg.audio');
  const duration = validDuration(state?.duration) || voiceNameDuration(name);
  const position = state?.currentTime ?? 0;
  const played = duration > 0 ? Math.min(1, position / duration) : 0;
  const playing = !!state?.playing;
  const unresolved = !url && !props.localFile;
  const busy = unresolved || props.loading || (!!state?.buffering && !state.error);

  const listened = useRef(false);
  useEffect(() => {
    if (playing && !listened.current) {
      listened.current = true;
      props.onListened?.();
    }
  }, [playing, props]);
  const reported = useRef('');
  useEffect(() => {
    if (state?.error && url && reported.current !== url) {
      reported.current = url;
      props.onError?.();
    }
  }, [state?.error, url, props]);

  const start = (at?: number) => {
    if (!url && !props.localFile) return;
    const item = { kind: 'voice' as const, id, title: label, name, source: url ?? '', fallbackSource: props.fallbackSource, duration, visibleInTimeline: true, target: props.target };
    return startPlayback(item, props.localFile ?? undefined, at);
  };
  const toggle = () => {
    if (state?.media && playing) state.media.pause();
    else start();
  };
  const seek = (fraction: number) => {
    if (duration <= 0) return;
    const at = Math.max(0, Math.min(1, fraction)) * duration;
    if (state?.media && !state.error) playMedia(state.media, at);
    else start(at);
  };
  const onWaveClick = (event: MouseEvent<HTMLDivElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    if (box.width > 0) seek((event.clientX - box.left) / box.width);
  };
  const onWaveKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'ArrowRight') seek(played + 0.05);
    else if (event.key === 'ArrowLeft') seek(played - 0.05);
  };
  const positioned = playing || position > 0;
  const time = positioned ? `${clockText(position)} / ${duration > 0 ? clockText(Math.round(duration)) : '–:––'}` : duration > 0 ? clockText(Math.round(duration)) : '–:––';
  const percent = Math.round(played * 100);

  return (
    <div
      ref={(el) => {
        ref.current = el;
      }}
      className={styles.voice}
      data-kind="voice"
      data-playing={playing ? 'true' : undefined}
      data-testid="voice-player"
    >
      <button
        type="button"
        className={styles.play}
        onClick={toggle}
        disabled={unresolved}
        title={playing ? t('voiceMsg.pause') : t('voiceMsg.play')}
        aria-label={busy ? t('voiceMsg.loadingAudio') : playing ? t('voiceMsg.pause') : t('voiceMsg.play')}
        data-testid="voice-play"
      >
        {busy ? <ProgressRing label={t('voiceMsg.loadingAudio')} /> : playing ? '❚❚' : '▶'}
      </button>
      <div className={styles.voiceBody}>
        <span className={styles.voiceLabel}>{label}</span>
        <div
          className={styles.wave}
          role="slider"
          tabIndex={0}
          aria-label={t('voiceMsg.seek')}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
          onClick={onWaveClick}
          onKeyDown={onWaveKey}
        >
          {bars.map((height, i) => <span key={i} style={{ height }} data-played={(i + 1) / bars.length <= played ? 'true' : undefined} />)}
        </div>
        <span className={styles.voiceMeta}>
          <span className={styles.voiceTime} data-testid="voice-time">{time}</span>
          {props.listenedMark === 'listened' ? <span className={styles.listened} role="img" aria-label={t('voiceMsg.listened')} title={t('voiceMsg.listened')} data-testid="voice-listened">✓</span> : null}
          {props.listenedMark === 'notListened' ? <span className={styles.notListened} role="img" aria-label={t('voiceMsg.notListened')} title={t('voiceMsg.notListened')} data-testid="voice-not-listened" /> : null}
        </span>
      </div>
      {props.onDownload && !unresolved ? <button type="button" className={styles.download} onClick={props.onDownload} title={t('voiceMsg.download')} aria-label={t('voiceMsg.download')}>↧</button> : null}
    </div>
  );
}
