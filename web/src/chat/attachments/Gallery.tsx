import { useTranslation } from 'react-i18next';
import type { Attachment } from '../../core/records/message';
import { FileTile } from './FileTile';
import { attachmentKind, sizeLabel } from './kinds';
import { useElementSource, usePreviewedSource } from './mediaSource';
import type { OpenMediaItem, ViewContext } from './types';
import { useAttachmentUrl } from '../uploads/attachmentLinks';
import { useRef } from 'react';
import { useAttachmentVisibility } from './visibility';
import { seekToFrame } from './VideoAttachment';
import styles from './Attachments.module.css';

export const GALLERY_CELLS = 4;

export interface GalleryProps extends ViewContext {
  items: Attachment[];
  local: boolean;
}

/** What the viewer pages through: every item of the message that it can show. */
export function viewerItems(items: readonly Attachment[]): OpenMediaItem[] {
  return items.map((item) => ({
    src: item.url ?? '',
    kind: attachmentKind(item) === 'video' || (item.type ?? '').startsWith('video/') ? 'video' : 'image',
    name: item.name ?? '',
    sizeLabel: sizeLabel(item.size),
  }));
}

export function galleryLayout(count: number): { cells: number; hidden: number } {
  const cells = Math.min(count, GALLERY_CELLS);
  return { cells, hidden: Math.max(0, count - cells) };
}

function MediaCell({ item, index, items, local, hidden, context }: { item: Attachment; index: number; items: Attachment[]; local: boolean; hidden: number; context: ViewContext }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLButtonElement>(null);
  const { near } = useAttachmentVisibility(ref, context);
  const kind = attachmentKind(item);
  const video = kind === 'video';
  const picture = usePreviewedSource({ url: video && !item.previewUrl ? undefined : item.url, previewUrl: item.previewUrl, usePreview: kind !== 'gif' && !local, enabled: near });
  const clipLink = useAttachmentUrl(video && !item.previewUrl ? item.url : null, near);
  const clip = useElementSource(clipLink.url, clipLink.fallbackUrl);
  const name = item.name ?? '';
  const open = () => {
    const list = viewerItems(items);
    const own = list[index]!;
    context.onOpenMedia?.({ ...own, items: list, initialIndex: index, messageId: context.messageId });
  };
  return (
    <button ref={ref} type="button" className={styles.cell} onClick={open} aria-label={video ? t('chat.watchVideo', { name }) : t('chat.openImage', { name })} data-kind={kind}>
      {video && !item.previewUrl && clip.src ? (
        <video src={clip.src} muted playsInline preload="metadata" onLoadedMetadata={(e) => { seekToFrame(e.currentTarget); context.onMediaReady?.(); }} />
      ) : picture.src ? (
        <img src={picture.src} alt={name} loading={kind === 'gif' ? 'eager' : 'lazy'} decoding="async" onLoad={context.onMediaReady} onError={picture.onError} />
      ) : (
        <span className={styles.skeleton} aria-hidden="true" />
      )}
      {video && <span className={styles.play} aria-hidden="true">▶</span>}
      {hidden > 0 && <span className={styles.more}>+{hidden}</span>}
    </button>
  );
}

export function Gallery({ items, local, ...context }: GalleryProps) {
  const { cells, hidden } = galleryLayout(items.length);
  return (
    <div className={styles.gallery} data-cells={cells}>
      {items.slice(0, cells).map((item, index) => {
        const kind = attachmentKind(item);
        const last = index === cells - 1 ? hidden : 0;
        if (kind === 'image' || kind === 'gif' || kind === 'video') {
          return <MediaCell key={`${index}:${item.url}`} item={item} index={index} items={items} local={local} hidden={last} context={context} />;
        }
        return (
          <div key={`${index}:${item.url}`} className={styles.cellFile}>
            <FileTile attachment={item} local={local} withProgress={false} />
            {last > 0 && <span className={styles.more}>+{last}</span>}
          </div>
        );
      })}
    </div>
  );
}
