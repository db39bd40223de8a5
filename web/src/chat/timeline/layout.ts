// Row grouping, day separators and the height a row is expected to take until it is measured.

import type { Message } from '../../core/records/message';

export const GROUP_WINDOW_MS = 300_000;
export const PRELUDE_ESTIMATE = 72;
export const FALLBACK_ESTIMATE = 92;

export interface TimelineLayoutMetrics {
  contentWidth: number;
  mediaWidth: number;
  galleryWidth: number;
  circleDiameter: number;
  mobile: boolean;
}

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(high, value));

export function layoutMetrics(windowWidth: number | undefined, containerWidth: number | undefined): TimelineLayoutMetrics {
  const w = windowWidth && windowWidth > 0 ? windowWidth : 1280;
  const c = containerWidth && containerWidth > 0 ? containerWidth : Math.min(w, 960);
  const mobile = w <= 900;
  const contentWidth = mobile ? Math.max(160, c - 28) : Math.min(860, Math.max(160, c - 104));
  const mediaWidth = mobile ? Math.min(372, Math.round(w * 0.82), contentWidth) : Math.min(320, contentWidth);
  const galleryWidth = mobile ? mediaWidth : Math.min(420, contentWidth);
  const circleDiameter = mobile ? clamp(Math.round(w * 0.46), 158, 200) : clamp(Math.round(w * 0.26), 168, 208);
  return { contentWidth, mediaWidth, galleryWidth, circleDiameter, mobile };
}

export function sameMetrics(a: TimelineLayoutMetrics, b: TimelineLayoutMetrics): boolean {
  return a.contentWidth === b.contentWidth && a.mediaWidth === b.mediaWidth && a.galleryWidth === b.galleryWidth && a.circleDiameter === b.circleDiameter && a.mobile === b.mobile;
}

const timeCache = new WeakMap<Message, number>();
function timeOf(message: Message): number {
  let time = timeCache.get(message);
  if (time === undefined) timeCache.set(message, (time = Date.parse(message.timestamp)));
  return time;
}

function dayOf(message: Message): string {
  const d = new Date(timeOf(message));
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

export function sameDay(a: Message, b: Message): boolean {
  return dayOf(a) === dayOf(b);
}

/** No avatar and name line: same author, under five minutes later, not a reply. */
export function isGrouped(message: Message, previous: Message | undefined): boolean {
  if (!previous || previous.authorId !== message.authorId || message.replyTo || message.replyToId) return false;
  const gap = timeOf(message) - timeOf(previous);
  return gap >= 0 && gap < GROUP_WINDOW_MS;
}

const LINE = 23;
const MAX_LINES = 40;

interface Estimate {
  contentWidth: number;
  mediaWidth: number;
  galleryWidth: number;
  circleDiameter: number;
  previousId: string | undefined;
  height: number;
}

// Asked for every row of a long channel each time the list changes: the check is a few number
// comparisons, with no key string made per row.
const estimates = new WeakMap<Message, Estimate>();

export function estimateMessageRowHeight(message: Message | undefined, previous: Message | undefined, metrics: TimelineLayoutMetrics): number {
  if (!message) return FALLBACK_ESTIMATE;
  const cached = estimates.get(message);
  if (cached && cached.previousId === previous?.id && cached.contentWidth === metrics.contentWidth && cached.mediaWidth === metrics.mediaWidth
    && cached.galleryWidth === metrics.galleryWidth && cached.circleDiameter === metrics.circleDiameter) return cached.height;
  let body: number;
  if (message.deleted) body = 22;
  else {
    body = 0;
    const text = message.content;
    if (text.trim() !== '') {
      const perLine = Math.max(16, Math.floor(metrics.contentWidth / 7.6));
      let lines = 0;
      for (const line of text.split('\n')) {
        lines += Math.max(1, Math.ceil(line.length / perLine));
        if (lines >= MAX_LINES) break;
      }
      body += LINE * Math.min(MAX_LINES, lines);
    }
    if (message.attachmentUrl || message.localAttachmentFile) body += 6 + 62;
    if (message.replyTo || message.replyToId) body += 34;
    if (message.reactions.length > 0) body += 31;
    body = Math.max(23, body);
  }
  const grouped = previous !== undefined && sameDay(message, previous) && isGrouped(message, previous);
  const height = 8 + (grouped ? 0 : 34) + (previous && sameDay(message, previous) ? 0 : 62) + body;
  const result = height > 0 ? height : FALLBACK_ESTIMATE;
  const { contentWidth, mediaWidth, galleryWidth, circleDiameter } = metrics;
  estimates.set(message, { contentWidth, mediaWidth, galleryWidth, circleDiameter, previousId: previous?.id, height: result });
  return result;
}
