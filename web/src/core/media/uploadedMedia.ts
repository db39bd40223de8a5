// Uploaded files in the desktop app. The page there is not on the service's origin, so an image or
// video element would reach a protected upload without the session. Rather than putting the token
// into the address (where it would end up in logs, copied links and other programs), the file is
// fetched with the bearer header and shown from an object URL that this page owns.
import { useEffect, useState } from 'react';
import { fetchWithTimeout } from '../http/fetch';
import { isDesktopMode, serviceOrigin } from '../http/origin';
import { bearerHeaders, readAuthToken } from '../http/session';
import { createOwnObjectUrl, revokeOwnObjectUrl, safeUrl } from './safeUrl';
import { mediaUrl } from './urls';

const UPLOAD_FETCH_TIMEOUT_MS = 60_000;

/** Desktop mode, an address on the service origin under "/uploads/", and a session to send. */
export function needsAuthorisedFetch(url: string): boolean {
  if (!isDesktopMode() || !readAuthToken()) return false;
  try {
    const parsed = new URL(url);
    return parsed.origin === serviceOrigin() && url.includes('/uploads/');
  } catch {
    return false;
  }
}

/** Fetches a protected upload with the bearer header; the caller revokes the object URL. */
export async function fetchUploadObjectUrl(url: string, signal?: AbortSignal): Promise<string> {
  const response = await fetchWithTimeout(
    url,
    { credentials: 'include', headers: bearerHeaders(), signal },
    UPLOAD_FETCH_TIMEOUT_MS,
  );
  if (!response.ok) throw new Error(`upload answered ${response.status}`);
  return createOwnObjectUrl(await response.blob());
}

export interface MediaSource {
  /** What to put into src; null while a protected file is still being fetched, or when none can be shown. */
  src: string | null;
  failed: boolean;
}

/** The address to show an uploaded file from, safe for src. */
export function useMediaSource(reference: string | null | undefined): MediaSource {
  const address = reference ? safeUrl(mediaUrl(reference)) : null;
  const authorised = address !== null && needsAuthorisedFetch(address);
  const [state, setState] = useState<{ for: string | null; src: string | null; failed: boolean }>({
    for: null,
    src: null,
    failed: false,
  });

  useEffect(() => {
    if (!address || !authorised) return;
    const controller = new AbortController();
    let objectUrl: string | null = null;
    fetchUploadObjectUrl(address, controller.signal).then(
      (url) => {
        if (controller.signal.aborted) {
          revokeOwnObjectUrl(url);
          return;
        }
        objectUrl = url;
        setState({ for: address, src: url, failed: false });
      },
      () => {
        if (!controller.signal.aborted) setState({ for: address, src: null, failed: true });
      },
    );
    return () => {
      controller.abort();
      if (objectUrl) revokeOwnObjectUrl(objectUrl);
    };
  }, [address, authorised]);

  if (!address) return { src: null, failed: Boolean(reference) };
  if (!authorised) return { src: address, failed: false };
  return state.for === address ? { src: state.src, failed: state.failed } : { src: null, failed: false };
}
