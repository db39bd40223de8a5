// The one door for addresses that come from other members' content (links, images, files) on
// their way to href, src or window.open: only http(s) passes, plus blob: URLs this page made
// itself. Anything else (javascript:, data:, file:, a foreign blob:) is never loaded or clickable.

const ownObjectUrls = new Set<string>();

/** An object URL that `safeUrl` lets through. Revoke it with `revokeOwnObjectUrl`. */
export function createOwnObjectUrl(blob: Blob): string {
  const url = URL.createObjectURL(blob);
  ownObjectUrls.add(url);
  return url;
}

export function revokeOwnObjectUrl(url: string): void {
  if (ownObjectUrls.delete(url)) URL.revokeObjectURL(url);
}

/** The absolute address when it is safe to load or open, else null. Relative ones resolve against `base`. */
export function safeUrl(address: unknown, base: string = typeof location === 'undefined' ? '' : location.href): string | null {
  if (typeof address !== 'string') return null;
  const text = address.trim();
  if (text === '') return null;
  if (/^blob:/iu.test(text)) return ownObjectUrls.has(text) ? text : null;
  let url: URL;
  try {
    url = base ? new URL(text, base) : new URL(text);
  } catch {
    return null;
  }
  return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
}

/** Opens a member's link in a new tab, without giving that page a handle on ours. */
export function safeOpen(address: unknown): boolean {
  const url = safeUrl(address);
  if (!url) return false;
  window.open(url, '_blank', 'noopener,noreferrer');
  return true;
}
