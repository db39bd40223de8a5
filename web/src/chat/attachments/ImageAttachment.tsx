import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Attachment } from '../../core/records/message';
import { cachedAspectRatio, rememberAspectRatio } from './aspectCache';
import { sizeLabel } from './kinds';
import { usePreviewedSource } from './mediaSource';
import type { ViewContext } from './types';
import { useAttachmentVisibility } from './visibility';
import { useWarmLinks } from './useWarmLinks';
import styles from './Attachments.module.css';

export interface ImageAttachmentProps extends ViewContext {
  attachment: Attachment;
  gif: boolean;
  local: boolean;
}

export function ImageAttachment({ attachment, gif, local, ...context }: ImageAttachmentProps) {
  const { t } = useTranslation();
  const ref = useRef<HTMLButtonElement>(null);
  const { near, warm } = useAttachmentVisibility(ref, context);
  useWarmLinks(attachment, warm && !local);
  const [opening, setOpening] = useState(false);
  const url = attachment.url ?? '';
  const name = attachment.name ?? '';
  const media = usePreviewedSource({ url, previewUrl: attachment.previewUrl, usePreview: !gif && !local, enabled: near, wantOriginal: opening || gif || local });
  const width = attachment.meta?.width;
  const height = attachment.meta?.height;
  const ratio = width && height ? width / height : cachedAspectRatio(url);

  const open = (original: string) => context.onOpenMedia?.({ src: original, kind: 'image', name, sizeLabel: sizeLabel(attachment.size), messageId: context.messageId });

  // A press before the original was resolved opens the viewer as soon as it is.
  useEffect(() => {
    if (!opening || !media.original) return;
    setOpening(false);
    open(media.original);
  }, [opening, media.original]);

  return (
    <button
      ref={ref}
      type="button"
      className={styles.image}
      style={ratio ? { aspectRatio: String(ratio) } : undefined}
      aria-label={t('chat.openImage', { name })}
      title={t('chat.openImage', { name })}
      data-kind={gif ? 'gif' : 'image'}
      onClick={() => (local || media.original ? open(local ? url : media.original!) : setOpening(true))}
    >
      {media.src && !media.failed ? (
        <img
          src={media.src}
          alt={name}
          loading={gif ? 'eager' : 'lazy'}
          decoding="async"
          {...(gif ? { fetchPriority: 'high' as const } : {})}
          onLoad={(event) => {
            rememberAspectRatio(url, event.currentTarget.naturalWidth, event.currentTarget.naturalHeight);
            context.onMediaReady?.();
          }}
          onError={media.onError}
        />
      ) : (
        <span className={styles.skeleton} aria-hidden="true" />
      )}
    </button>
  );
}
