// When the client's static files come from a CDN, a file the CDN cannot deliver is taken from the
// page's own origin instead: broken images switch once, and links are probed before leaving.
import { ASSET_BASE } from '../config';
import { fetchWithTimeout } from '../http/fetch';

const PROBE_TIMEOUT_MS = 1800;

interface CdnBase {
  origin: string;
  path: string;
}

function parseBase(base: string): CdnBase | null {
  if (!/^https?:\/\//iu.test(base)) return null;
  try {
    const url = new URL(base);
    return { origin: url.origin, path: url.pathname.endsWith('/') ? url.pathname : `${url.pathname}/` };
  } catch {
    return null;
  }
}

/** The same-origin address of a CDN asset, or null when the address is not one. */
export function localAssetFallback(address: string, base: string = ASSET_BASE): string | null {
  const cdn = parseBase(base);
  if (!cdn || !address) return null;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.origin !== cdn.origin || !url.pathname.startsWith(cdn.path)) return null;
  return `/${url.pathname.slice(cdn.path.length)}${url.search}${url.hash}`;
}

/** A click the page should take over: the plain primary button, nothing else handled it yet. */
export function isPlainClick(event: MouseEvent): boolean {
  return event.button === 0 && !event.defaultPrevented && !event.metaKey && !event.ctrlKey && !event.shiftKey && !event.altKey;
}

async function probe(address: string): Promise<boolean> {
  try {
    const response = await fetchWithTimeout(address, { method: 'HEAD', cache: 'no-store' }, PROBE_TIMEOUT_MS);
    return response.ok;
  } catch {
    return false;
  }
}

let installed = false;

/** Installs the image and link listeners once, at boot; does nothing without a CDN asset base. */
export function installAssetFallback(base: string = ASSET_BASE, navigate: (url: string) => void = (url) => location.assign(url)): void {
  if (installed || !parseBase(base)) return;
  installed = true;
  window.addEventListener(
    'error',
    (event) => {
      const image = event.target;
      if (!(image instanceof HTMLImageElement) || image.dataset.assetFallbackApplied === 'true') return;
      const fallback = localAssetFallback(image.currentSrc || image.src, base);
      if (!fallback) return;
      image.dataset.assetFallbackApplied = 'true';
      image.src = fallback;
    },
    true,
  );
  document.addEventListener('click', (event) => {
    if (!isPlainClick(event)) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!(link instanceof HTMLAnchorElement)) return;
    const fallback = localAssetFallback(link.href, base);
    if (!fallback) return;
    event.preventDefault();
    const address = link.href;
    void probe(address).then((ok) => navigate(ok ? address : fallback));
  });
}
