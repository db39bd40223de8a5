// Files of a message still being sent are shown from object URLs made once per selection.

import { useEffect, useMemo } from 'react';
import type { Attachment } from '../../core/records/message';
import { createOwnObjectUrl, revokeOwnObjectUrl } from '../../core/media/safeUrl';

export function useLocalFiles(files: readonly File[] | null): Attachment[] | null {
  const made = useMemo(() => (files && files.length > 0 ? files.map((file) => ({ file, url: createOwnObjectUrl(file) })) : null), [files]);
  useEffect(() => () => made?.forEach((entry) => revokeOwnObjectUrl(entry.url)), [made]);
  return useMemo(() => made?.map(({ file, url }) => ({ url, name: file.name, type: file.type, size: file.size })) ?? null, [made]);
}
