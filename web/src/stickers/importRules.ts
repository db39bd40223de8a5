// Small rules of the sticker import: the phone number as Telegram wants it, the login link that may
// be opened, and the progress bar's percent.

/** "+" and the digits; a national "8…" or "9…" number becomes "+7…". Empty when nothing is left. */
export function normalisePhone(input: string): string {
  const text = input.trim();
  if (!text) return '';
  const plus = text.startsWith('+');
  let digits = text.replace(/\D/gu, '');
  if (!digits) return '';
  if (!plus && digits.length === 11 && digits.startsWith('8')) digits = `7${digits.slice(1)}`;
  else if (!plus && digits.length === 10 && digits.startsWith('9')) digits = `7${digits}`;
  return `+${digits}`;
}

/** The session's login link when it may be opened: only https: and tg: addresses, never a script or a file. */
export function telegramLoginLink(address: unknown): string | null {
  if (typeof address !== 'string' || !address.trim()) return null;
  let url: URL;
  try {
    url = new URL(address.trim());
  } catch {
    return null;
  }
  return url.protocol === 'https:' || url.protocol === 'tg:' ? url.href : null;
}

export function progressPercent(done: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.round((done / total) * 100));
}
