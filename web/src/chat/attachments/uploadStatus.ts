// What a message still being sent says about its files: the stage and, once the total is
// known, the bytes so far.

import type { Message } from '../../core/records/message';
import { sizeLabel } from './kinds';

export type UploadStageKey = 'chat.preparingFile' | 'chat.processingFile' | 'chat.uploadingFile';

export interface UploadStatus {
  stageKey: UploadStageKey;
  /** "{loaded} / {total}" in the size format, when the total is known. */
  bytes: string | null;
  percent: number | null;
}

export function uploadStatus(message: Message): UploadStatus | null {
  if (message.status !== 'sending') return null;
  const stageKey: UploadStageKey = message.localUploadStage === 'preparing' ? 'chat.preparingFile' : message.localUploadStage === 'processing' ? 'chat.processingFile' : 'chat.uploadingFile';
  const total = message.localUploadTotal ?? 0;
  const loaded = Math.min(total, Math.max(0, message.localUploadLoaded ?? 0));
  if (!(total > 0)) return { stageKey, bytes: null, percent: null };
  return { stageKey, bytes: `${sizeLabel(loaded) || '0 B'} / ${sizeLabel(total)}`, percent: message.localUploadProgress ?? Math.min(99, Math.round((loaded / total) * 100)) };
}
