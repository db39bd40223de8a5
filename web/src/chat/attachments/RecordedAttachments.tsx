// Voice messages, audio files and round videos in a row: their addresses resolved the way every
// attachment's are (signed link, origin fallback once it fails), a sending message played from
// the page's own copy, and the players of the playback store.

import { useTranslation } from 'react-i18next';
import type { Attachment, Message } from '../../core/records/message';
import { RoundVideoPlayer } from '../playback/RoundVideoPlayer';
import { usePlaybackScope } from '../playback/usePlaybackItem';
import { VoicePlayer } from '../playback/VoicePlayer';
import { useAttachmentUrl } from '../uploads/attachmentLinks';
import { downloadAttachment } from './FileTile';
import { isVoiceName, videoMimeType } from './kinds';
import { uploadStatus } from './uploadStatus';

interface RecordedProps {
  attachment: Attachment;
  msg: Message;
  /** The page's own copy while the message is being sent. */
  localFile: File | null;
}

export function VoiceAttachment({ attachment, msg, localFile, own }: RecordedProps & { own?: boolean }) {
  const scope = usePlaybackScope();
  // Direct conversations mark voice messages: mine once the other member played it, theirs until I did.
  const marked = !!scope?.onListened && isVoiceName(attachment.name ?? '') && msg.status !== 'sending';
  const heard = !!msg.voiceListenedAt;
  const mark = !marked ? undefined : own ? (heard ? 'listened' : undefined) : heard ? undefined : 'notListened';
  const link = useAttachmentUrl(localFile ? null : attachment.url);
  const url = localFile ? attachment.url ?? null : link.url;
  return (
    <VoicePlayer
      url={url}
      fallbackSource={localFile ? undefined : link.fallbackUrl || undefined}
      localFile={localFile}
      name={attachment.name ?? ''}
      messageId={msg.id}
      loading={msg.status === 'sending'}
      target={scope?.target(msg.id)}
      onError={localFile ? undefined : link.useOriginFallback}
      onListened={scope?.onListened && !own ? () => scope.onListened?.(msg.id) : undefined}
      listenedMark={mark}
      onDownload={() => void downloadAttachment(attachment, !!localFile)}
    />
  );
}

export function RoundAttachment({ attachment, msg, localFile }: RecordedProps) {
  const { t } = useTranslation();
  const scope = usePlaybackScope();
  const link = useAttachmentUrl(localFile ? null : attachment.url);
  const poster = useAttachmentUrl(localFile ? null : attachment.previewUrl && attachment.previewUrl !== attachment.url ? attachment.previewUrl : null);
  const status = uploadStatus(msg);
  const source = localFile ? attachment.url ?? null : link.url;
  return (
    <RoundVideoPlayer
      name={attachment.name ?? ''}
      messageId={msg.id}
      localFile={localFile}
      posterUrl={poster.url ?? undefined}
      previewSource={attachment.meta?.previewVideoUrl}
      source={source}
      fallbackSource={localFile ? undefined : link.fallbackUrl || undefined}
      sourceType={videoMimeType(attachment)}
      durationSeconds={typeof attachment.meta?.durationMs === 'number' ? attachment.meta.durationMs / 1000 : undefined}
      loading={!!status}
      uploadLabel={status ? t(status.stageKey) : undefined}
      uploadStatusLabel={status ? [status.percent !== null ? `${status.percent}%` : '', status.bytes ?? ''].filter(Boolean).join(' · ') : undefined}
      uploadProgress={status?.percent ?? undefined}
      onError={localFile ? undefined : link.useOriginFallback}
      onPosterError={poster.useOriginFallback}
      target={scope?.target(msg.id)}
    />
  );
}
