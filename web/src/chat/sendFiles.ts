// The files of one message on their way to the service: each image compressed at the chosen
// quality, every file uploaded (two at a time for a new message, one after another for a retry),
// and the progress of all of them as one figure that stops at 99 until the message is posted.

import type { Attachment } from '../core/records/message';
import { buildAttachmentEnvelope } from './content/envelope';
import { uploadAttachment, type UploadOptions } from './uploads/uploadAttachment';
import { compressImage } from './composer/compress';

export type Progress = (percent: number, loaded: number, total: number) => void;

export interface SendOptions {
  files?: File | readonly File[];
  quality?: string;
  onProgress?: Progress;
}

export interface FileSender {
  prepare(file: File, quality: string | undefined): Promise<File>;
  upload(channelId: string, file: File, options: UploadOptions): Promise<Attachment>;
}

export const browserFileSender: FileSender = {
  prepare: (file, quality) => compressImage(file, quality === 'original' ? 'original' : 'compressed'),
  upload: uploadAttachment,
};

export interface SentFiles {
  first: Attachment;
  /** The content to post: the text as typed for one file, the envelope for several. */
  content(text: string): string;
}

export async function sendFiles(
  sender: FileSender | undefined,
  channelId: string,
  files: readonly File[],
  options: { parallel: boolean; quality?: string | undefined; onProgress?: Progress },
): Promise<SentFiles> {
  const use = sender ?? browserFileSender;
  const total = files.reduce((sum, f) => sum + f.size, 0);
  const loaded = new Array<number>(files.length).fill(0);
  const report = () => {
    const sum = loaded.reduce((a, b) => a + b, 0);
    options.onProgress?.(Math.min(99, total > 0 ? Math.round((sum / total) * 100) : 0), sum, total);
  };
  report();
  const results = new Array<Attachment>(files.length);
  let next = 0;
  const worker = async () => {
    while (next < files.length) {
      const index = next++;
      const original = files[index]!;
      const prepared = await use.prepare(original, options.quality);
      const upload: UploadOptions = {
        // Each file's share is counted in its original size, so the whole never runs backwards.
        onProgress: (percent) => {
          loaded[index] = Math.round((Math.min(100, percent) / 100) * original.size);
          report();
        },
      };
      if (options.quality) upload.quality = options.quality;
      results[index] = await use.upload(channelId, prepared, upload);
      loaded[index] = original.size;
      report();
    }
  };
  const workers = options.parallel ? Math.min(2, files.length) : 1;
  await Promise.all(Array.from({ length: workers }, worker));
  return {
    first: results[0]!,
    content: (text) => (files.length > 1 ? buildAttachmentEnvelope(text, results) : text),
  };
}
