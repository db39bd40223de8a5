// The order of a channel's messages and the few ways a list changes: a page merged in, a live
// message placed, one's own message matched to the entry shown while it was being sent. Every
// function keeps the list in the order of `compareMessages`, so views never sort on their own.

import type { Message } from '../core/records/message';

const times = new WeakMap<Message, number>();

/** The time of a message in ms; an unreadable timestamp sorts after every readable one. */
function timeOf(message: Message): number {
  let time = times.get(message);
  if (time === undefined) {
    const parsed = Date.parse(message.timestamp);
    time = Number.isFinite(parsed) ? parsed : Number.POSITIVE_INFINITY;
    times.set(message, time);
  }
  return time;
}

/** Ascending by time, then by id; the one order every list of messages is kept in. */
export function compareMessages(a: Message, b: Message): number {
  const ta = timeOf(a);
  const tb = timeOf(b);
  if (ta < tb) return -1;
  if (ta > tb) return 1;
  if (a.id === b.id) return 0;
  return a.id.localeCompare(b.id);
}

export function isSorted(list: readonly Message[]): boolean {
  for (let i = 1; i < list.length; i++) if (compareMessages(list[i - 1]!, list[i]!) > 0) return false;
  return true;
}

/** The list itself when already in order, else a sorted copy. */
export function ensureSorted(list: readonly Message[]): readonly Message[] {
  return isSorted(list) ? list : [...list].sort(compareMessages);
}

/** Where a message belongs: after every entry that sorts before or with it. */
function insertionIndex(list: readonly Message[], message: Message): number {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (compareMessages(list[mid]!, message) <= 0) low = mid + 1;
    else high = mid;
  }
  return low;
}

/** A copy with the message at its sorted place. */
export function insertSorted(list: readonly Message[], message: Message): Message[] {
  const at = insertionIndex(list, message);
  const next = list.slice();
  next.splice(at, 0, message);
  return next;
}

/** A copy with the entry at `index` removed and `message` placed where it sorts. */
function replaceAt(list: readonly Message[], index: number, message: Message): Message[] {
  const old = list[index]!;
  if (compareMessages(old, message) === 0 || (isBetween(list, index, message))) {
    const next = list.slice();
    next[index] = message;
    return next;
  }
  const rest = list.slice(0, index).concat(list.slice(index + 1));
  return insertSorted(rest, message);
}

function isBetween(list: readonly Message[], index: number, message: Message): boolean {
  const before = list[index - 1];
  const after = list[index + 1];
  return (!before || compareMessages(before, message) <= 0) && (!after || compareMessages(message, after) <= 0);
}

/** Union by id, `incoming` winning, in order. A page that repeats held messages adds no copies. */
export function mergeMessagesById(list: readonly Message[], incoming: readonly Message[]): Message[] {
  if (incoming.length === 0) return list.slice();
  const byId = new Map<string, Message>();
  for (const message of list) byId.set(message.id, message);
  for (const message of incoming) byId.set(message.id, message);
  return Array.from(byId.values()).sort(compareMessages);
}

/** A live message at its sorted place; the list unchanged when its id is already there. */
export function insertMessageIfNew(list: readonly Message[], message: Message): readonly Message[] {
  if (list.some((m) => m.id === message.id)) return list;
  return insertSorted(list, message);
}

/** The list unchanged for nothing or a message it holds, else the message merged in. */
export function addMessageIfMissing(list: readonly Message[], message: Message | null | undefined): readonly Message[] {
  if (!message || list.some((m) => m.id === message.id)) return list;
  return insertSorted(list, message);
}

const LOCAL_FIELDS = [
  'localAttachmentFile', 'localAttachmentFiles', 'localAttachmentUrl', 'localUploadProgress',
  'localUploadStage', 'localUploadLoaded', 'localUploadTotal', 'localUploadQuality',
] as const;

const PREVIEW_FIELDS = ['localAttachmentFile', 'localAttachmentFiles', 'localAttachmentUrl'] as const;

function withoutLocalFields(message: Message): Message {
  const copy = { ...message } as Record<string, unknown>;
  for (const key of LOCAL_FIELDS) delete copy[key];
  return copy as unknown as Message;
}

/**
 * One's own message as the gateway delivers it. The entry with its id is updated; else the entry
 * whose id is the echo's `clientMessageId` (sending, sent or failed alike) takes its place; only
 * an echo without a `clientMessageId` is matched to a `sending` entry by author and content. The
 * matched entry keeps its local preview so a picture does not flicker while its copy loads.
 */
export function reconcileOwnMessage(list: readonly Message[], incoming: Message): Message[] {
  const byId = list.findIndex((m) => m.id === incoming.id);
  if (byId >= 0) return replaceAt(list, byId, { ...list[byId]!, ...incoming, status: 'sent' });
  const clientId = incoming.clientMessageId;
  const optimistic = clientId
    ? list.findIndex((m) => m.id === clientId)
    : list.findIndex((m) => m.status === 'sending' && m.authorId === incoming.authorId && m.content === incoming.content);
  if (optimistic >= 0) {
    const old = list[optimistic]! as unknown as Record<string, unknown>;
    const kept: Record<string, unknown> = {};
    for (const key of PREVIEW_FIELDS) if (old[key] !== undefined) kept[key] = old[key];
    return replaceAt(list, optimistic, { ...incoming, ...kept, status: 'sent' } as Message);
  }
  return insertSorted(list, { ...incoming, status: 'sent' });
}

/**
 * The service's answer to a send: the optimistic entry goes; when the gateway's copy came first
 * that entry is updated by id, else the answer is placed. Local upload fields never survive.
 */
export function replaceOptimisticMessage(list: readonly Message[], optimisticId: string, server: Message): Message[] {
  const rest = optimisticId === server.id ? list.slice() : list.filter((m) => m.id !== optimisticId);
  const present = rest.findIndex((m) => m.id === server.id);
  if (present >= 0) return replaceAt(rest, present, { ...withoutLocalFields({ ...rest[present]!, ...server }), status: 'sent' });
  return insertSorted(rest, { ...withoutLocalFields(server), status: 'sent' });
}
