// A poll travels as the JSON text of an ordinary message; its votes live at the service.

import { serviceOrigin } from '../../core/http/origin';
import { safeUrl } from '../../core/media/safeUrl';
import { mediaUrl } from '../../core/media/urls';

export const POLL_TAG = 'vostrel.poll';
export const MAX_POLL_OPTIONS = 10;
export const POLL_KEYCAPS = ['1️⃣', '2️⃣', '3️⃣', '4️⃣', '5️⃣', '6️⃣', '7️⃣', '8️⃣', '9️⃣', '🔟'] as const;

export interface PollOption {
  id: string;
  label: string;
  image?: string;
}

export interface PollFields {
  question: string;
  anonymous: boolean;
  options: PollOption[];
}

export interface Poll extends PollFields {
  type: typeof POLL_TAG;
  version: 1;
}

export interface PollResults {
  counts: Record<string, number>;
  voters?: Record<string, string[]>;
  myOptionId?: string;
}

export function parsePoll(content: string): Poll | null {
  if (!content.includes(POLL_TAG)) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(content);
  } catch {
    return null;
  }
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const o = raw as Record<string, unknown>;
  if (o.type !== POLL_TAG || o.version !== 1 || typeof o.question !== 'string' || !Array.isArray(o.options)) return null;
  const options: PollOption[] = [];
  const candidates = o.options
    .filter((e): e is Record<string, unknown> => !!e && typeof e === 'object' && typeof (e as Record<string, unknown>).id === 'string')
    .slice(0, MAX_POLL_OPTIONS);
  for (const entry of candidates) {
    const option: PollOption = { id: entry.id as string, label: typeof entry.label === 'string' ? entry.label : '' };
    if (typeof entry.image === 'string') option.image = entry.image;
    if (option.label.trim() === '' && !option.image) continue;
    options.push(option);
  }
  if (options.length === 0) return null;
  return { type: POLL_TAG, version: 1, question: o.question.trim(), anonymous: !!o.anonymous, options };
}

export function serializePoll(fields: PollFields): string {
  return JSON.stringify({
    type: POLL_TAG,
    version: 1,
    question: fields.question,
    anonymous: fields.anonymous,
    options: fields.options.map((option) => {
      const out: PollOption = { id: option.id, label: option.label };
      if (option.image) out.image = option.image;
      return out;
    }),
  });
}

/** The poll's results as the service or a live event sends them; unusable parts are left out. */
export function readPollResults(raw: unknown): PollResults {
  const o = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const counts: Record<string, number> = {};
  if (o.counts && typeof o.counts === 'object') {
    for (const [id, n] of Object.entries(o.counts as Record<string, unknown>)) if (typeof n === 'number' && Number.isFinite(n) && n > 0) counts[id] = n;
  }
  const results: PollResults = { counts };
  if (o.voters && typeof o.voters === 'object') {
    const voters: Record<string, string[]> = {};
    for (const [id, list] of Object.entries(o.voters as Record<string, unknown>)) {
      if (Array.isArray(list)) voters[id] = list.filter((v): v is string => typeof v === 'string');
    }
    results.voters = voters;
  }
  if (typeof o.myOptionId === 'string' && o.myOptionId) results.myOptionId = o.myOptionId;
  return results;
}

/** A live vote update over held results: the counts replace, and the voters tell the member's choice when sent. */
export function applyLiveVotes(previous: PollResults, live: { counts?: unknown; voters?: unknown }, userId: string): PollResults {
  const read = readPollResults(live);
  const next: PollResults = { counts: read.counts };
  if (live.voters !== undefined && read.voters) {
    next.voters = read.voters;
    const mine = Object.entries(read.voters).find(([, ids]) => ids.includes(userId));
    if (mine) next.myOptionId = mine[0];
  } else {
    if (previous.voters) next.voters = previous.voters;
    if (previous.myOptionId) next.myOptionId = previous.myOptionId;
  }
  return next;
}

export function totalVotes(results: PollResults): number {
  return Object.values(results.counts).reduce((sum, n) => sum + n, 0);
}

/** An option's share as the card writes it. */
export function pollPercentText(count: number, total: number): string {
  if (total <= 0) return '0%';
  const share = (count / total) * 100;
  if (share > 0 && share < 1) return '<1%';
  const rounded = Math.round(share * 10) / 10;
  return `${Number.isInteger(rounded) ? String(rounded) : rounded.toFixed(1)}%`;
}

/** The bar's width in percent; no votes at all is an empty bar, never a division by zero. */
export function pollBarWidth(count: number, total: number): number {
  return total > 0 ? (count / total) * 100 : 0;
}

const DATA_IMAGE = /^data:image\/(?:png|jpeg|webp|gif)[;,]/iu;

/**
 * Where an option's picture may be shown from. The composer's own data images are used as they
 * are and the service's media paths go through the media address; any other address, an outside
 * host included, is refused, since loading it would tell that host who looked at the poll.
 */
export function pollImageSource(image: string | undefined): { kind: 'data'; src: string } | { kind: 'media'; reference: string } | null {
  const text = image?.trim() ?? '';
  if (!text) return null;
  if (DATA_IMAGE.test(text)) return { kind: 'data', src: text };
  if (text.startsWith('/') && !text.startsWith('//')) {
    return safeUrl(mediaUrl(text)) ? { kind: 'media', reference: text } : null;
  }
  const absolute = safeUrl(text, serviceOrigin());
  if (absolute && new URL(absolute).origin === serviceOrigin()) return { kind: 'media', reference: absolute };
  return null;
}

/** A new option id: a random UUID where there is one, else the time and a random suffix. */
export function newContentId(random: () => string = () => globalThis.crypto?.randomUUID?.() ?? ''): string {
  return random() || `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`;
}
