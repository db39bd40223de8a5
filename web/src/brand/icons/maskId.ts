// React's generated ids change shape between versions (":r1:", "«r1»", "_r_1_"); a mask id must be a
// plain name that url(#…) accepts. Escaping every other character as "_<hex>_" (the underscore
// included) keeps distinct ids distinct.
export function maskIdFrom(prefix: string, reactId: string): string {
  const safe = reactId.replace(/[^A-Za-z0-9-]/gu, (c) => `_${c.codePointAt(0)?.toString(16) ?? '0'}_`);
  return `${prefix}-${safe}`;
}
