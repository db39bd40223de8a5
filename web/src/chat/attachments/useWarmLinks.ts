import { useEffect } from 'react';
import type { Attachment } from '../../core/records/message';
import { prefetchAttachmentUrls } from '../uploads/attachmentLinks';

/** Signs a view's links ahead of need once it is within the warm-up margin. */
export function useWarmLinks(attachment: Attachment, warm: boolean): void {
  const { url, previewUrl } = attachment;
  const clip = attachment.meta?.previewVideoUrl;
  useEffect(() => {
    if (!warm) return;
    prefetchAttachmentUrls([previewUrl, clip, url].filter((r): r is string => !!r));
  }, [warm, url, previewUrl, clip]);
}
