import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Attachment } from '../../core/records/message';
import { useAttachmentUrl } from '../uploads/attachmentLinks';
import { sizeLabel, videoMimeType } from './kinds';
import { useElementSource, usePreviewedSource } from './mediaSource';
import type { ViewContext } from './types';
import { useAttachmentVisibility } from './visibility';
import { useWarmLinks } from './useWarmLinks';
import styles from './Attachments.module.css';

export interface VideoAttachmentProps extends ViewContext {
  attachment: Attachment;
  local: boolean;
}

/** Shows a frame rather than the first black one, once the length allows. */
export function seekToFrame(video: HTMLVideoElement): void {
  if (video.duration > 0.18 && video.currentTime < 0.05) video.currentTime = 0.12;
}

export function VideoAttachment({ attachment, local, ...context }: VideoAttachmentProps) {
  const { t } = useTranslation();
  const ref = useRef<HTMLButtonElement>(null);
  const { near, warm } = useAttachmentVisibility(ref, context);
  useWarmLinks(attachment, warm && !local);
  const [requested, setRequested] = useState(false);
  const [pending, setPending] = useState(false);
  const url = attachment.url ?? '';
  const name = attachment.name ?? '';
  const distinctPreview = !local && !!attachment.previewUrl && attachment.previewUrl !== url;
  const lightweight = !!context.lightweightVideoPreview;
  // In lightweight mode a video without its own picture waits until it is opened.
  const enabled = local || requested || (near && (!lightweight || distinctPreview));
  const poster = usePreviewedSource({ url: distinctPreview ? attachment.previewUrl : undefined, usePreview: false, enabled: enabled && distinctPreview });
  const original = useAttachmentUrl(url, enabled && (!distinctPreview || requested));
  const frame = useElementSource(!distinctPreview && !lightweight ? original.url : null, original.fallbackUrl);
  const resolved = local ? url : original.url;
  const size = sizeLabel(attachment.size);

  const open = (src: string) => context.onOpenMedia?.({ src, kind: 'video', name, sizeLabel: size, messageId: context.messageId });
  const press = () => {
    if (resolved) open(resolved);
    else if (lightweight || distinctPreview) {
      setRequested(true);
      setPending(true);
    }
  };
  // The press that asked for the address opens the viewer once it is known.
  useEffect(() => {
    if (!pending || !resolved) return;
    setPending(false);
    open(resolved);
  }, [pending, resolved]);

  const unresolved = !resolved && !(distinctPreview && poster.src);
  return (
    <button ref={ref} type="button" className={styles.video} title={t('chat.watchVideo', { name })} aria-label={t('chat.watchVideo', { name })} disabled={unresolved && !lightweight} onClick={press} data-kind="video">
      {distinctPreview && poster.src ? (
        <img src={poster.src} alt={name} loading="lazy" decoding="async" onLoad={context.onMediaReady} onError={poster.onError} />
      ) : !lightweight && frame.src ? (
        <video muted playsInline preload="metadata" onLoadedMetadata={(e) => { seekToFrame(e.currentTarget); context.onMediaReady?.(); }}>
          <source src={frame.src} type={videoMimeType(attachment)} />
        </video>
      ) : (
        <span className={styles.skeleton} aria-hidden="true" />
      )}
      <span className={styles.play} aria-hidden="true">▶</span>
      {size && <span className={styles.sizeBadge}>{size}</span>}
    </button>
  );
}
