// The avatar upload with its progress: the catalogue's call, sent through the upload transport so
// the percent can be shown.

import { calls, callUrl } from '../core/api';
import { isObject, str } from '../core/records/fields';
import { uploadWithProgress } from '../chat/uploads/transport';
import { AVATAR_MAX_BYTES } from './rules';

export class AvatarTooBigError extends Error {}

/** Uploads the file and answers the new avatar address. */
export async function uploadAvatarFile(file: File, onPercent: (percent: number) => void): Promise<string> {
  if (file.size > AVATAR_MAX_BYTES) throw new AvatarTooBigError('settings.errAvatarBig');
  const form = new FormData();
  form.append('avatar', file, file.name);
  const answer = await uploadWithProgress(callUrl(calls.uploadAvatar, { file }), form, (percent) => onPercent(percent));
  return str(isObject(answer) ? answer.avatarUrl : undefined);
}
