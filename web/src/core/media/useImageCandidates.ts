import { useEffect, useMemo, useState } from 'react';
import { safeUrl } from './safeUrl';
import { isImageLoaded, markImageLoaded, preloadImage } from './urls';

/** A candidate that has not loaded by then gives way to the next one (a slow CDN, for instance). */
export const CANDIDATE_TIMEOUT_MS = 1800;

export interface CandidateImage {
  /** The address to show, or null once every candidate failed (or there were none). */
  src: string | null;
  onLoad: () => void;
  onError: () => void;
}

export function useImageCandidates(candidates: readonly string[]): CandidateImage {
  // Only addresses that are safe to load take part; the list is compared by content.
  const key = candidates.join('\n');
  const list = useMemo(() => candidates.map((c) => safeUrl(c)).filter((c): c is string => c !== null), [key]);
  const [choice, setChoice] = useState({ key, index: 0 });
  const index = choice.key === key ? choice.index : 0;
  const src = list[index] ?? null;

  useEffect(() => {
    const first = list[0];
    if (first) preloadImage(first);
  }, [list]);

  useEffect(() => {
    if (src === null || index >= list.length - 1 || isImageLoaded(src)) return;
    const timer = window.setTimeout(() => {
      if (!isImageLoaded(src)) setChoice({ key, index: index + 1 });
    }, CANDIDATE_TIMEOUT_MS);
    return () => window.clearTimeout(timer);
  }, [key, index, src, list.length]);

  return {
    src,
    onLoad: () => {
      if (src) markImageLoaded(src);
    },
    onError: () => setChoice({ key, index: index + 1 }),
  };
}
