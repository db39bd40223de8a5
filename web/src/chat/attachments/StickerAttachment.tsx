import { useEffect, useRef, useState } from 'react';
import type { Attachment } from '../../core/records/message';
import { useAttachmentUrl } from '../uploads/attachmentLinks';
import { useElementSource, usePreviewedSource } from './mediaSource';
import { stickerFacts } from './sticker';
import { useWarmLinks } from './useWarmLinks';
import type { ViewContext } from './types';
import styles from './Attachments.module.css';

export function StickerAttachment({ attachment, ...context }: ViewContext & { attachment: Attachment }) {
  const facts = stickerFacts(attachment);
  useWarmLinks(attachment, true);
  const url = attachment.url ?? '';
  const hasPicture = !!attachment.previewUrl && attachment.previewUrl !== url;
  const picture = usePreviewedSource({ url: facts.format === 'video' && !hasPicture ? undefined : url, previewUrl: attachment.previewUrl, usePreview: true, enabled: true });
  const clipLink = useAttachmentUrl(facts.format === 'video' ? facts.clip : null);
  const clip = useElementSource(clipLink.url, clipLink.fallbackUrl);
  const [clipFailed, setClipFailed] = useState(false);
  const videoRef = useRef<HTMLVideoElement>(null);

  // A moving sticker plays only while it can be seen.
  useEffect(() => {
    const video = videoRef.current;
    if (!video || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(([entry]) => {
      if (entry && entry.intersectionRatio >= 0.01) void video.play().catch(() => undefined);
      else video.pause();
    }, { root: context.scrollRootRef?.current ?? null, threshold: [0, 0.01] });
    observer.observe(video);
    return () => observer.disconnect();
  }, [clip.src, context.scrollRootRef]);

  let body;
  if (facts.format === 'video' && clip.src && !clipFailed) {
    body = (
      <video ref={videoRef} src={clip.src} poster={hasPicture && picture.src ? picture.src : undefined} muted loop playsInline aria-label={facts.label} onLoadedData={context.onMediaReady} onError={() => setClipFailed(true)} />
    );
  } else if ((facts.format === 'animated' && !hasPicture) || (facts.format === 'video' && (clipFailed || clip.failed)) || picture.failed) {
    body = <span className={styles.stickerFallback}>{facts.fallbackText}</span>;
  } else if (picture.src) {
    body = <img src={picture.src} alt={facts.label} decoding="async" onLoad={context.onMediaReady} onError={picture.onError} />;
  } else {
    body = <span className={styles.skeleton} aria-hidden="true" />;
  }
  return (
    <div className={styles.sticker} role="img" aria-label={facts.label} title={facts.label} data-kind="sticker">
      {body}
    </div>
  );
}
