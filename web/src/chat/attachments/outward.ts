// The address of an attachment as it may leave the app (copied, shared, opened in a browser or
// saved): a freshly signed link for uploads, never the token-carrying fallback that only the
// app's own image and video elements may use.

import { serviceUrl } from '../../core/media/urls';
import { safeUrl } from '../../core/media/safeUrl';
import { attachmentUploadPath, cachedAttachmentUrl, resolveAttachmentUrl } from '../uploads/attachmentLinks';
import { withoutSessionToken } from './files';

export async function outwardAttachmentUrl(reference: string): Promise<string | null> {
  if (/^blob:/iu.test(reference.trim())) return safeUrl(reference);
  const path = attachmentUploadPath(reference);
  let address = reference;
  // A held signed link with time left is as good as a new one, and answers within the press
  // that asked for it (the clipboard wants that).
  const held = path ? cachedAttachmentUrl(path) : null;
  if (held) address = held;
  else if (path) {
    try {
      const link = await resolveAttachmentUrl(path);
      address = link.url === path ? serviceUrl(path) : link.url;
    } catch {
      address = serviceUrl(path);
    }
  }
  const safe = safeUrl(address);
  return safe ? withoutSessionToken(safe) : null;
}
