// Uploaded files are shown through short-lived signed links. A link is asked for once per upload
// path, shared by concurrent askers, and kept in memory and in session storage while it has more
// than 30 s to live.

import { useCallback, useEffect, useState } from 'react';
import { ServiceError } from '../../core/http/errors';
import { fetchWithTimeout } from '../../core/http/fetch';
import { apiBase, serviceOrigin } from '../../core/http/origin';
import { translate } from '../../core/http/translate';
import { stickerCdnUrl } from '../../core/media';

const PREFIX = '/uploads/attachments/';
const STORAGE_PREFIX = 'quorvale:attachment-url:';
const USABLE_MARGIN_MS = 30_000;
const UNPARSED_TTL_MS = 60_000;

export interface SignedLink {
  url: string;
  expiresAt: number | null;
}

function isUploadPath(path: string): boolean {
  if (!path.startsWith(PREFIX)) return false;
  let name = path.slice(PREFIX.length);
  if (name.startsWith('previews/')) name = name.slice('previews/'.length);
  return name !== '' && !/[/?#]/.test(name);
}

/** The upload path a reference points at (path, relative text or absolute URL), or empty. */
export function attachmentUploadPath(reference: string): string {
  const text = reference.trim();
  if (isUploadPath(text)) return text;
  if (text.startsWith('uploads/attachments/')) {
    const path = `/${text.split(/[?#]/)[0]!}`;
    return isUploadPath(path) ? path : '';
  }
  try {
    const path = new URL(text, serviceOrigin()).pathname;
    return isUploadPath(path) ? path : '';
  } catch {
    return '';
  }
}

const memory = new Map<string, { url: string; expiresAt: number }>();
const inFlight = new Map<string, Promise<SignedLink>>();

const usable = (entry: { expiresAt: number } | undefined, now: number) => !!entry && entry.expiresAt - now > USABLE_MARGIN_MS;

export function cachedAttachmentUrl(path: string, now = Date.now()): string | null {
  const held = memory.get(path);
  if (usable(held, now)) return held!.url;
  try {
    const raw = sessionStorage.getItem(STORAGE_PREFIX + path);
    const stored = raw ? (JSON.parse(raw) as { url?: unknown; expiresAt?: unknown }) : null;
    if (stored && typeof stored.url === 'string' && typeof stored.expiresAt === 'number' && usable({ expiresAt: stored.expiresAt }, now)) {
      memory.set(path, { url: stored.url, expiresAt: stored.expiresAt });
      return stored.url;
    }
  } catch {
    // Unreadable storage counts as no entry.
  }
  forget(path);
  return null;
}

function forget(path: string): void {
  memory.delete(path);
  try {
    sessionStorage.removeItem(STORAGE_PREFIX + path);
  } catch {
    // Nothing to remove where storage is refused.
  }
}

function remember(path: string, url: string, expiresAt: unknown, now = Date.now()): number {
  const parsed = typeof expiresAt === 'string' || typeof expiresAt === 'number' ? new Date(expiresAt).getTime() : Number.NaN;
  const at = Number.isFinite(parsed) ? parsed : now + UNPARSED_TTL_MS;
  memory.set(path, { url, expiresAt: at });
  try {
    sessionStorage.setItem(STORAGE_PREFIX + path, JSON.stringify({ url, expiresAt: at }));
  } catch {
    // The memory copy is enough for this page.
  }
  return at;
}

function linkAddress(path: string): string {
  const name = path.slice(PREFIX.length);
  if (name.startsWith('previews/')) return `${apiBase()}/attachments/previews/${encodeURIComponent(name.slice('previews/'.length))}/url`;
  return `${apiBase()}/attachments/${encodeURIComponent(name)}/url`;
}

export function resolveAttachmentUrl(reference: string): Promise<SignedLink> {
  const path = attachmentUploadPath(reference);
  if (!path) return Promise.resolve({ url: reference, expiresAt: null });
  const running = inFlight.get(path);
  if (running) return running;
  const request = (async () => {
    const response = await fetchWithTimeout(linkAddress(path), { credentials: 'include' }, 20_000);
    if (!response.ok) throw new ServiceError(translate('apiErr.attachmentAccessStatus', { status: response.status }), response.status);
    const body = (await response.json()) as { url?: unknown; expiresAt?: unknown };
    const url = typeof body.url === 'string' && body.url ? body.url : reference;
    return { url, expiresAt: remember(path, url, body.expiresAt) };
  })().finally(() => inFlight.delete(path));
  inFlight.set(path, request);
  return request;
}

export function prefetchAttachmentUrls(references: readonly string[]): void {
  const paths = new Set(references.map(attachmentUploadPath).filter((p) => p && !cachedAttachmentUrl(p)));
  for (const path of paths) void resolveAttachmentUrl(path).catch(() => undefined);
}

/** The reference on the service's origin; desktop pages fetch such uploads with the bearer header. */
function fallbackOf(reference: string): string {
  try {
    return new URL(reference, serviceOrigin()).href;
  } catch {
    return reference;
  }
}

export function useAttachmentUrl(reference: string | null | undefined, enabled = true): { url: string | null; fallbackUrl: string; useOriginFallback: () => void } {
  const ref = reference ?? '';
  const path = ref ? attachmentUploadPath(ref) : '';
  const fallbackUrl = ref ? fallbackOf(ref) : '';
  const [state, setState] = useState<{ for: string; url: string | null }>({ for: '', url: null });
  useEffect(() => {
    if (!enabled || !path || cachedAttachmentUrl(path)) return;
    let live = true;
    resolveAttachmentUrl(path).then(
      (link) => live && setState({ for: ref, url: link.url === path ? fallbackUrl : link.url }),
      () => live && setState({ for: ref, url: fallbackUrl }),
    );
    return () => {
      live = false;
    };
  }, [ref, path, enabled, fallbackUrl]);
  const useOriginFallback = useCallback(() => {
    if (path) forget(path);
    setState({ for: ref, url: fallbackUrl });
  }, [path, ref, fallbackUrl]);
  if (!ref) return { url: null, fallbackUrl, useOriginFallback };
  if (!path) return { url: stickerCdnUrl(ref) || fallbackUrl, fallbackUrl, useOriginFallback };
  if (state.for === ref) return { url: state.url, fallbackUrl, useOriginFallback };
  return { url: enabled ? cachedAttachmentUrl(path) : null, fallbackUrl, useOriginFallback };
}
