// Saving and opening files that members sent. Addresses handed to these helpers leave the app
// (a saved file, a shared link, a new tab or the system browser), so they never carry the
// session token; and nothing here navigates the page itself, which in the desktop app would
// take the main window off the channel.

import { needsAuthorisedFetch } from '../../core/media/uploadedMedia';
import { bearerHeaders } from '../../core/http/session';
import { createOwnObjectUrl, revokeOwnObjectUrl, safeUrl } from '../../core/media/safeUrl';
import { isDangerousFile } from './kinds';

export const INLINE_SAVE_LIMIT = 100_663_296;
const REVOKE_AFTER_MS = 10_000;

const UNSAFE_NAME_CHARS = /[\\/:*?"<>|]+/gu;

export function safeFileName(name: string | null | undefined, url = ''): string {
  let chosen = (name ?? '').trim();
  if (!chosen) {
    try {
      const path = new URL(url, 'http://x.invalid').pathname;
      chosen = decodeURIComponent(path.split('/').filter(Boolean).pop() ?? '').trim();
    } catch {
      chosen = '';
    }
  }
  return (chosen || 'quorvale-media').replace(UNSAFE_NAME_CHARS, '_');
}

/** The address without a session token in its query, should one ever have been put there. */
export function withoutSessionToken(url: string): string {
  try {
    const parsed = new URL(url);
    if (!parsed.searchParams.has('token')) return url;
    parsed.searchParams.delete('token');
    return parsed.href;
  } catch {
    return url;
  }
}

const isObjectUrl = (url: string) => /^blob:/iu.test(url);

/** A signed link answers without cookies; everything else is first tried with them. */
export function isSignedAddress(url: string): boolean {
  try {
    const query = new URL(url).searchParams;
    return query.has('md5') && query.has('expires');
  } catch {
    return false;
  }
}

export function isIOS(nav: Navigator = navigator): boolean {
  const platform = nav.platform ?? '';
  if (/iPhone|iPad|iPod/u.test(platform) || /iPhone|iPad|iPod/u.test(nav.userAgent ?? '')) return true;
  return platform === 'MacIntel' && (nav.maxTouchPoints ?? 0) > 1;
}

export function isInstalledWebApp(): boolean {
  const standalone = (navigator as Navigator & { standalone?: boolean }).standalone === true;
  return standalone || (typeof matchMedia === 'function' && matchMedia('(display-mode: standalone)').matches);
}

function canShareLink(): boolean {
  return typeof navigator.share === 'function' && isIOS() && isInstalledWebApp();
}

function setQueryFlag(url: string, name: string, value: string | null): string {
  if (isObjectUrl(url)) return url;
  try {
    const parsed = new URL(url);
    if (value === null) parsed.searchParams.delete(name);
    else parsed.searchParams.set(name, value);
    return parsed.href;
  } catch {
    return url;
  }
}

/** The address as it may leave the page: safe, and without the session token. */
function outward(url: string): string | null {
  const safe = safeUrl(url);
  return safe ? withoutSessionToken(safe) : null;
}

function clickLink(href: string, options: { download?: string; newTab: boolean }): void {
  const link = document.createElement('a');
  link.href = href;
  link.rel = 'noreferrer noopener';
  // A new tab is what the desktop shell hands to the system browser; the same tab is only ever
  // used with a download attribute (or an object URL), so the page is never navigated away.
  if (options.newTab) link.target = '_blank';
  if (options.download !== undefined) link.download = options.download;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
}

/** Opens an address in a new tab, which the desktop shell hands to the system browser. */
export function openInNewTab(url: string, name = ''): boolean {
  const address = outward(url);
  if (!address) return false;
  if (isDangerousFile(name, address)) {
    openOrDownload(address, name);
    return true;
  }
  clickLink(address, { newTab: true });
  return true;
}

export function openOrDownload(url: string, name: string, options: { iosOpenInline?: boolean } = {}): void {
  const address = outward(url);
  if (!address) return;
  const local = isObjectUrl(address);
  const fileName = safeFileName(name, address);
  const dangerous = isDangerousFile(fileName, address);
  if (!local && canShareLink()) {
    void navigator.share({ url: setQueryFlag(address, 'download', null), title: fileName }).catch(() => undefined);
    return;
  }
  if (options.iosOpenInline && !dangerous && !local && isIOS()) {
    clickLink(setQueryFlag(address, 'download', null), { newTab: true });
    return;
  }
  clickLink(setQueryFlag(address, 'download', '1'), { download: fileName, newTab: !local });
}

/** A click on a file's own link: the installed iOS app shares it instead of opening a dead end. */
export function handleSharedLinkClick(event: { preventDefault(): void }, url: string, name: string): boolean {
  const address = outward(url);
  if (!address || isObjectUrl(address) || !canShareLink()) return false;
  event.preventDefault();
  void navigator.share({ url: setQueryFlag(address, 'download', null), title: safeFileName(name, address) }).catch(() => undefined);
  return true;
}

async function fetchOnce(url: string, credentials: RequestCredentials): Promise<Response> {
  // The bearer header goes only where this page's own fetch needs it (a desktop page reading the
  // service's uploads); it never becomes part of an address.
  const headers = needsAuthorisedFetch(url) ? bearerHeaders() : undefined;
  return fetch(url, { credentials, headers });
}

async function fetchForSaving(url: string): Promise<Response> {
  if (isObjectUrl(url)) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`blob fetch failed: ${response.status}`);
    return response;
  }
  const order: RequestCredentials[] = isSignedAddress(url) ? ['omit', 'include'] : ['include', 'omit'];
  let failure = 'download failed: network';
  for (const credentials of order) {
    try {
      const response = await fetchOnce(url, credentials);
      if (response.ok) return response;
      failure = `download failed: ${response.status}`;
    } catch {
      // The other credential mode may still work (a CDN that refuses cookies).
    }
  }
  throw new Error(failure);
}

async function readWithProgress(response: Response, onProgress?: (percent: number) => void): Promise<Blob> {
  const total = Number(response.headers.get('Content-Length') ?? '');
  const type = response.headers.get('Content-Type') ?? '';
  if (!response.body || !(total > 0)) {
    const blob = await response.blob();
    onProgress?.(100);
    return blob;
  }
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let loaded = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    loaded += value.byteLength;
    onProgress?.(Math.min(99, Math.round((loaded / total) * 100)));
  }
  onProgress?.(100);
  return new Blob(chunks as BlobPart[], { type });
}

/** Fetches a file and hands it to the system: the share sheet where there is one, else a saved download. */
export async function saveFile(url: string, name: string, onProgress?: (percent: number) => void): Promise<void> {
  const address = outward(url);
  if (!address) throw new Error('download failed: unsafe address');
  const response = await fetchForSaving(address);
  const blob = await readWithProgress(response, onProgress);
  const fileName = safeFileName(name, address);
  const file = new File([blob], fileName, { type: blob.type });
  const nav = navigator as Navigator & { canShare?: (data: ShareData) => boolean };
  if (typeof nav.share === 'function' && nav.canShare?.({ files: [file] })) {
    await nav.share(isIOS() ? { files: [file] } : { files: [file], title: fileName });
    return;
  }
  const objectUrl = createOwnObjectUrl(file);
  clickLink(objectUrl, { download: fileName, newTab: false });
  setTimeout(() => revokeOwnObjectUrl(objectUrl), REVOKE_AFTER_MS);
}
