// A server icon sent as the multipart field `icon` through the upload transport, which reports
// how much of it has gone out.

import { uploadWithProgress } from '../chat/uploads/transport';
import { apiBase } from '../core/http/origin';
import { isObject, str } from '../core/records/fields';

/** The icon's address as the service stored it. */
export async function uploadServerIconWithProgress(serverId: string, file: Blob, fileName: string | undefined, onProgress: (percent: number) => void): Promise<string> {
  const form = new FormData();
  if (fileName === undefined) form.append('icon', file);
  else form.append('icon', file, fileName);
  const answer = await uploadWithProgress(`${apiBase()}/servers/${encodeURIComponent(serverId)}/icon`, form, (percent) => onProgress(percent));
  return str(isObject(answer) ? answer.iconUrl : undefined);
}
