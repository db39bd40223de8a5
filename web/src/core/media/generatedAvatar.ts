/** Which of the four pixel figures stands in for a picture; the same seed always gives the same one. */
export function generatedAvatarIndex(seed: string): number {
  const t = seed.trim();
  const code = (i: number) => (i >= 0 && i < t.length ? t.charCodeAt(i) : 0);
  const length = t.length;
  const r = code(0) + 5 * code(1) + 3 * code(Math.floor(length / 2)) + 5 * code(length - 1) + 5 * length;
  return Math.abs(r) % 4;
}
