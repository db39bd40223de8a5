// Everything a message carries, drawn in its row: one attachment by its kind, several as a
// gallery. Files of a message still being sent are shown from this page's own copies.

import type { RefObject } from 'react';
import type { Message } from '../../core/records/message';
import { messageAttachments } from '../content/envelope';
import { FileTile } from './FileTile';
import { Gallery } from './Gallery';
import { ImageAttachment } from './ImageAttachment';
import { RoundAttachment, VoiceAttachment } from './RecordedAttachments';
import { StickerAttachment } from './StickerAttachment';
import { VideoAttachment } from './VideoAttachment';
import { attachmentKind } from './kinds';
import type { OpenMediaRequest } from './types';
import { useLocalFiles } from './useLocalFiles';
import type { VirtualVisibility } from './visibility';
import styles from './Attachments.module.css';

export interface AttachmentViewProps {
  msg: Message;
  onOpenMedia?: (request: OpenMediaRequest) => void;
  onMediaReady?: () => void;
  scrollRootRef?: RefObject<HTMLElement | null>;
  attachmentRootMargin?: string;
  cdnWarmupRootMargin?: string;
  videoAutoplayRootMargin?: string;
  lightweightVideoPreview?: boolean;
  channelId?: string;
  own?: boolean;
  virtualVisibility?: VirtualVisibility;
}

function localFilesOf(msg: Message): File[] | null {
  if (msg.status !== 'sending') return null;
  if (msg.localAttachmentFiles && msg.localAttachmentFiles.length > 0) return msg.localAttachmentFiles;
  return msg.localAttachmentFile ? [msg.localAttachmentFile] : null;
}

export function AttachmentView(props: AttachmentViewProps) {
  const { msg } = props;
  const localFiles = useLocalFiles(localFilesOf(msg));
  const local = !!localFiles;
  const items = localFiles ?? messageAttachments(msg);
  if (items.length === 0) return null;
  const context = {
    messageId: msg.id,
    onOpenMedia: props.onOpenMedia,
    onMediaReady: props.onMediaReady,
    scrollRootRef: props.scrollRootRef,
    attachmentRootMargin: props.attachmentRootMargin,
    cdnWarmupRootMargin: props.cdnWarmupRootMargin,
    lightweightVideoPreview: props.lightweightVideoPreview,
    virtualVisibility: props.virtualVisibility,
  };
  if (items.length > 1) return <div className={styles.attachments}><Gallery items={items} local={local} {...context} /></div>;
  const item = items[0]!;
  const kind = attachmentKind(item);
  const key = `${msg.id}:${item.url}:${item.previewUrl ?? ''}:${item.meta?.previewVideoUrl ?? ''}`;
  let view;
  switch (kind) {
    case 'sticker':
      view = <StickerAttachment key={key} attachment={item} {...context} />;
      break;
    case 'audio':
    case 'voice':
      view = <VoiceAttachment key={key} attachment={item} msg={msg} own={!!props.own} localFile={local ? localFilesOf(msg)?.[0] ?? null : null} />;
      break;
    case 'roundVideo':
      view = <RoundAttachment key={key} attachment={item} msg={msg} localFile={local ? localFilesOf(msg)?.[0] ?? null : null} />;
      break;
    case 'image':
    case 'gif':
      view = <ImageAttachment key={key} attachment={item} gif={kind === 'gif'} local={local} {...context} />;
      break;
    case 'video':
      view = <VideoAttachment key={key} attachment={item} local={local} {...context} />;
      break;
    default:
      view = <FileTile key={key} attachment={item} local={local} />;
  }
  return <div className={styles.attachments} data-own={props.own ? 'true' : undefined}>{view}</div>;
}
