import type { Attachment } from '../../core/records/message';

export interface StickerFacts {
  format: 'static' | 'animated' | 'video';
  emoji: string;
  packTitle: string;
  label: string;
  /** The clip a video sticker plays, when it has or implies one. */
  clip: string;
  fallbackText: string;
}

const STICKER_VIDEO = /^\/stickers\/(?:.*\/)?([^/?#]+)\.(?:webm|mp4|mov|m4v)$/iu;

export function stickerFacts(attachment: Attachment): StickerFacts {
  const meta = (attachment.meta ?? {}) as Record<string, unknown>;
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  const declared = text(meta.stickerFormat);
  const video = declared === 'video' || (attachment.type ?? '').startsWith('video/');
  const format = video ? 'video' : declared === 'animated' ? 'animated' : 'static';
  const emoji = text(meta.stickerEmoji);
  const packTitle = text(meta.stickerPackTitle);
  const url = attachment.url ?? '';
  let clip = text(meta.previewVideoUrl);
  if (!clip && video) {
    const name = STICKER_VIDEO.exec(url)?.[1];
    clip = name ? `/stickers/previews/${name}.preview.mp4` : url;
  }
  return {
    format,
    emoji,
    packTitle,
    label: emoji || packTitle || attachment.name || '',
    clip,
    fallbackText: video ? 'GIF' : emoji || 'ST',
  };
}
