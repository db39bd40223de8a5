// Where pictures come from: the client's own static files (under the asset base, which may be a
// CDN), the service's public images (avatars, server icons, stickers; optionally from a public
// CDN) and uploaded files (from the service).
import { ASSET_BASE, CDN_BASE } from '../config';
import { serviceOrigin } from '../http/origin';

const HTTP = /^https?:\/\//iu;

function withSlash(base: string): string {
  return base.endsWith('/') ? base : `${base}/`;
}

function withoutLeadingSlash(path: string): string {
  return path.replace(/^\/+/u, '');
}

export function assetUrl(path: string, base: string = ASSET_BASE): string {
  if (HTTP.test(path) || path.startsWith('//') || /^(data|blob):/iu.test(path)) return path;
  return withSlash(base) + withoutLeadingSlash(path);
}

export function serviceUrl(pathOrUrl: string): string {
  if (HTTP.test(pathOrUrl)) return pathOrUrl;
  return serviceOrigin() + (pathOrUrl.startsWith('/') ? pathOrUrl : `/${pathOrUrl}`);
}

/** The public CDN's address of a path, or null when no CDN is configured. */
export function cdnUrl(path: string, base: string = CDN_BASE): string | null {
  if (!HTTP.test(base)) return null;
  return withSlash(base) + withoutLeadingSlash(path);
}

function publicImageCandidates(publicPath: string, base: string): string[] {
  const service = serviceUrl(publicPath);
  const cdn = cdnUrl(publicPath, base);
  return cdn && cdn !== service ? [cdn, service] : [service];
}

const AVATAR_PATH = /^\/(?:uploads\/)?avatars\/([^/?#]+)$/u;
const SERVER_ICON_PATH = /^\/(?:uploads\/)?server-icons\/([^/?#]+)$/u;

export function avatarCandidates(reference: string | null | undefined, base: string = CDN_BASE): string[] {
  const ref = reference?.trim() ?? '';
  if (ref === '') return [];
  if (HTTP.test(ref)) return [ref];
  const name = AVATAR_PATH.exec(ref)?.[1];
  if (name) return publicImageCandidates(`/avatars/${name}`, base);
  return [serviceUrl(ref)];
}

export function serverIconCandidates(reference: string | null | undefined, base: string = CDN_BASE): string[] {
  const ref = reference?.trim() ?? '';
  if (ref === '') return [];
  if (HTTP.test(ref)) {
    let url: URL;
    try {
      url = new URL(ref);
    } catch {
      return [ref];
    }
    const name = SERVER_ICON_PATH.exec(url.pathname)?.[1];
    if (!name) return [ref];
    const cdn = cdnUrl(`/server-icons/${name}`, base);
    return cdn && cdn !== ref ? [cdn, ref] : [ref];
  }
  const name = SERVER_ICON_PATH.exec(ref)?.[1];
  if (name) return publicImageCandidates(`/server-icons/${name}`, base);
  return [serviceUrl(ref)];
}

/** The CDN's copy of a sticker, or empty when there is no CDN or the reference is no sticker path. */
export function stickerCdnUrl(reference: string | null | undefined, base: string = CDN_BASE): string {
  const ref = reference?.trim() ?? '';
  let path = '';
  if (ref.startsWith('/stickers/')) {
    path = ref;
  } else if (HTTP.test(ref)) {
    try {
      const url = new URL(ref);
      if (url.origin === serviceOrigin() && url.pathname.startsWith('/stickers/')) path = url.pathname + url.search;
    } catch {
      return '';
    }
  }
  return path ? (cdnUrl(path, base) ?? '') : '';
}

/**
 * The address of an uploaded file. It never carries the session token: in the desktop app, where
 * an image element cannot send the bearer header, `useMediaSource` fetches protected uploads with
 * the header and shows them from an object URL instead.
 */
export function mediaUrl(reference: string): string {
  return serviceUrl(reference);
}

// Addresses known to have loaded, oldest first, so lists of avatars do not refetch.
const LOADED_LIMIT = 512;
const loaded = new Set<string>();
const loading = new Set<string>();

export function markImageLoaded(url: string): void {
  if (loaded.has(url)) return;
  loaded.add(url);
  while (loaded.size > LOADED_LIMIT) {
    const oldest = loaded.values().next().value;
    if (oldest === undefined) break;
    loaded.delete(oldest);
  }
}

export function isImageLoaded(url: string): boolean {
  return loaded.has(url);
}

export function preloadImage(url: string): void {
  if (!url || loaded.has(url) || loading.has(url) || typeof Image === 'undefined') return;
  loading.add(url);
  const image = new Image();
  image.decoding = 'async';
  image.onload = () => {
    loading.delete(url);
    markImageLoaded(url);
  };
  image.onerror = () => loading.delete(url);
  image.src = url;
}

/** Test hook: forget what was loaded. */
export function resetImageMemory(): void {
  loaded.clear();
  loading.clear();
}
