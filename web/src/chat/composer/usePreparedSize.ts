// The bytes that will actually be uploaded at the chosen quality: the originals while the
// compressed sizes are being worked out, or when working them out fails.

import { useEffect, useMemo, useState } from 'react';
import { compressImage, compressible, type UploadQuality } from './compress';

export function usePreparedSize(files: readonly File[], quality: UploadQuality): { size: number; estimating: boolean } {
  const original = useMemo(() => files.reduce((sum, f) => sum + f.size, 0), [files]);
  const key = files.map((f) => `${f.name}|${f.type}|${f.size}|${f.lastModified}`).join('/') + quality;
  const [state, setState] = useState<{ key: string; size: number } | null>(null);
  const needsWork = quality === 'compressed' && files.some(compressible);
  useEffect(() => {
    if (!needsWork) return;
    let live = true;
    Promise.all(files.map((f) => compressImage(f, quality)))
      .then((out) => live && setState({ key, size: out.reduce((sum, f) => sum + f.size, 0) }))
      .catch(() => live && setState({ key, size: original }));
    return () => {
      live = false;
    };
    // The key names the files and the quality; the list itself is a new array on every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, needsWork]);
  if (!needsWork) return { size: original, estimating: false };
  if (state?.key === key) return { size: state.size, estimating: false };
  return { size: original, estimating: true };
}
