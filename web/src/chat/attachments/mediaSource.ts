// One attachment's addresses as its view needs them: the signed preview first, the original
// when the preview fails or takes longer than 3.2 s, the origin fallback when a signed link
// fails to load. The fallback is shown only by this app's own image and video elements: in the
// desktop app it is read with the bearer header into an object URL, never given a token.

import { useCallback, useEffect, useState } from 'react';
import { useMediaSource } from '../../core/media/uploadedMedia';
import { safeUrl } from '../../core/media/safeUrl';
import { useAttachmentUrl } from '../uploads/attachmentLinks';

export const PREVIEW_TIMEOUT_MS = 3200;

export interface ShownMedia {
  /** What to put into src, already safe; null while unresolved. */
  src: string | null;
  /** Whether the preview is what is shown. */
  showingPreview: boolean;
  /** The element failed to load what it was given: step to the next source. */
  onError: () => void;
  /** Everything has failed. */
  failed: boolean;
}

/** A resolved address as an element may load it. */
export function useElementSource(url: string | null, fallbackUrl: string): { src: string | null; failed: boolean } {
  // Object URLs are this page's own files; they never need the desktop's authorised read.
  const safe = url ? safeUrl(url) : null;
  const viaFallback = !!safe && url === fallbackUrl && !/^blob:/iu.test(safe);
  const fallback = useMediaSource(viaFallback ? safe : null);
  if (!url) return { src: null, failed: false };
  if (viaFallback) return fallback;
  // Our own object URLs and http(s) pass; any other scheme from content stays inert.
  return { src: safe, failed: safe === null };
}

export interface PreviewedOptions {
  url: string | undefined;
  previewUrl?: string | undefined;
  /** GIFs and local files never take the preview. */
  usePreview: boolean;
  enabled: boolean;
  /** The original is wanted too (to open it), even while the preview is shown. */
  wantOriginal?: boolean;
}

export function usePreviewedSource({ url, previewUrl, usePreview, enabled, wantOriginal = false }: PreviewedOptions): ShownMedia & { original: string | null } {
  const previewRef = usePreview && previewUrl && previewUrl !== url ? previewUrl : '';
  const [previewFailed, setPreviewFailed] = useState(false);
  const [originalFallen, setOriginalFallen] = useState(false);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    setPreviewFailed(false);
    setOriginalFallen(false);
    setFailed(false);
  }, [url, previewRef]);

  const onPreview = !!previewRef && !previewFailed;
  const preview = useAttachmentUrl(previewRef || null, enabled && onPreview);
  const original = useAttachmentUrl(url ?? null, enabled && (!onPreview || wantOriginal));

  useEffect(() => {
    if (!enabled || !onPreview || preview.url) return;
    const timer = setTimeout(() => setPreviewFailed(true), PREVIEW_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, [enabled, onPreview, preview.url]);

  const current = onPreview ? preview : original;
  const shown = useElementSource(current.url, current.fallbackUrl);

  const onError = useCallback(() => {
    if (onPreview) {
      setPreviewFailed(true);
      return;
    }
    if (!originalFallen && original.url && original.url !== original.fallbackUrl) {
      setOriginalFallen(true);
      original.useOriginFallback();
      return;
    }
    setFailed(true);
  }, [onPreview, originalFallen, original]);

  return { src: shown.src, showingPreview: onPreview, onError, failed: failed || shown.failed, original: original.url };
}
