// Natural aspect ratios of loaded images, so a row drawn again keeps its size before the image
// loads. Bounded: the oldest entry goes first.

const LIMIT = 600;
const ratios = new Map<string, number>();

export function rememberAspectRatio(url: string, width: number, height: number): void {
  if (!url || !(width > 0) || !(height > 0)) return;
  ratios.delete(url);
  ratios.set(url, width / height);
  while (ratios.size > LIMIT) {
    const oldest = ratios.keys().next().value;
    if (oldest === undefined) break;
    ratios.delete(oldest);
  }
}

export function cachedAspectRatio(url: string): number | null {
  return ratios.get(url) ?? null;
}

/** Test hook. */
export function clearAspectRatios(): void {
  ratios.clear();
}

export const ASPECT_CACHE_LIMIT = LIMIT;
