// The order of a channel's or a conversation's messages and the few ways a list changes: a page
// merged in, a live message placed, one's own message matched to the entry shown while it was
// being sent, one message changed. Every function keeps the list in the order of
// `compareMessages`, so views never sort on their own, and both kinds of chat follow one rule.

import { deletedCopy, type Message } from './message';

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

// Lists this module made are in order by construction; remembering them spares a walk over a
// long channel each time a view asks.
const sortedLists = new WeakSet<readonly Message[]>();

function sorted<T extends readonly Message[]>(list: T): T {
  sortedLists.add(list);
  return list;
}

export function isSorted(list: readonly Message[]): boolean {
  if (sortedLists.has(list)) return true;
  for (let i = 1; i < list.length; i++) if (compareMessages(list[i - 1]!, list[i]!) > 0) return false;
  sortedLists.add(list);
  return true;
}

/** The list itself when already in order, else a sorted copy. */
export function ensureSorted(list: readonly Message[]): readonly Message[] {
  return isSorted(list) ? list : sorted([...list].sort(compareMessages));
}

// Messages by id for the newest list of a channel. A list derived here from an indexed one takes
// the index over and updates it, so a live message costs a map entry rather than a walk over the
// list; the list it came from loses it and builds its own again only if it is asked.
const indexes = new WeakMap<readonly Message[], Map<string, Message>>();

function indexOf(list: readonly Message[]): Map<string, Message> {
  let index = indexes.get(list);
  if (!index) {
    index = new Map();
    for (const message of list) index.set(message.id, message);
    indexes.set(list, index);
  }
  return index;
}

/** Hands the index of `from` to `to` after `change` brought it up to date, when `from` had one. */
function passIndex(from: readonly Message[], to: readonly Message[], change: (index: Map<string, Message>) => void): void {
  const index = indexes.get(from);
  if (!index) return;
  indexes.delete(from);
  change(index);
  indexes.set(to, index);
}

/** The message with this id in the list, if any. */
export function messageById(list: readonly Message[], id: string): Message | undefined {
  return indexOf(list).get(id);
}

function positionOf(list: readonly Message[], id: string): number {
  const message = messageById(list, id);
  if (!message) return -1;
  // Found by its place in the order; a list not in order is searched from the end.
  if (isSorted(list)) {
    const at = insertionIndex(list, message) - 1;
    for (let i = at; i >= 0 && compareMessages(list[i]!, message) === 0; i--) if (list[i]!.id === id) return i;
  }
  return list.findIndex((m) => m.id === id);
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
  const base = ensureSorted(list);
  const at = insertionIndex(base, message);
  const next = base.slice();
  next.splice(at, 0, message);
  passIndex(list, next, (index) => index.set(message.id, message));
  return sorted(next);
}

/** A copy with the entry at `index` removed and `message` placed where it sorts. */
function replaceAt(list: readonly Message[], index: number, message: Message): Message[] {
  const old = list[index]!;
  const inOrder = isSorted(list);
  if (inOrder && (compareMessages(old, message) === 0 || isBetween(list, index, message))) {
    const next = list.slice();
    next[index] = message;
    passIndex(list, next, (ids) => {
      ids.delete(old.id);
      ids.set(message.id, message);
    });
    return sorted(next);
  }
  const rest = list.slice(0, index).concat(list.slice(index + 1));
  passIndex(list, rest, (ids) => ids.delete(old.id));
  return insertSorted(inOrder ? sorted(rest) : rest, message);
}

function isBetween(list: readonly Message[], index: number, message: Message): boolean {
  const before = list[index - 1];
  const after = list[index + 1];
  return (!before || compareMessages(before, message) <= 0) && (!after || compareMessages(message, after) <= 0);
}

function isNewerEdit(held: string | undefined, incoming: string | undefined): boolean {
  if (!held) return false;
  const heldAt = Date.parse(held);
  if (Number.isNaN(heldAt)) return false;
  if (!incoming) return true;
  const incomingAt = Date.parse(incoming);
  return Number.isNaN(incomingAt) || heldAt > incomingAt;
}

/**
 * Union by id, `incoming` winning, in order. A page that repeats held messages adds no copies.
 * An own message held as sent stays marked sent: a page read again right after a send (the open
 * channel's re-read once subscribed) would otherwise take the member's check mark away.
 */
export function mergeMessagesById(list: readonly Message[], incoming: readonly Message[]): Message[] {
  if (incoming.length === 0) return sorted(list.slice());
  const fresh = new Map<string, Message>();
  for (const message of incoming) fresh.set(message.id, message);
  const held = isSorted(list) ? list : [...list].sort(compareMessages);
  for (const message of held) {
    let next = fresh.get(message.id);
    if (!next) continue;
    if (message.status === 'sent' && next.status === undefined) next = { ...next, status: 'sent' };
    // A page read before a live edit or deletion arrived answers after it: it never takes the
    // message back to an older version of itself.
    if (isNewerEdit(message.editedAt, next.editedAt)) next = { ...next, content: message.content, editedAt: message.editedAt };
    if (message.deleted && !next.deleted) next = deletedCopy(next);
    fresh.set(message.id, next);
  }
  // A page is small and the list may be long: the page is sorted, the list is walked once.
  const kept: Message[] = [];
  for (const message of held) if (!fresh.has(message.id)) kept.push(message);
  const page = Array.from(fresh.values()).sort(compareMessages);
  const next: Message[] = new Array(kept.length + page.length);
  let i = 0;
  let j = 0;
  let k = 0;
  while (i < kept.length && j < page.length) next[k++] = compareMessages(kept[i]!, page[j]!) <= 0 ? kept[i++]! : page[j++]!;
  while (i < kept.length) next[k++] = kept[i++]!;
  while (j < page.length) next[k++] = page[j++]!;
  passIndex(list, next, (index) => {
    for (const message of page) index.set(message.id, message);
  });
  return sorted(next);
}

/** A live message at its sorted place; the list unchanged when its id is already there. */
export function insertMessageIfNew(list: readonly Message[], message: Message): readonly Message[] {
  if (messageById(list, message.id)) return list;
  return insertSorted(list, message);
}

/** The list unchanged for nothing or a message it holds, else the message merged in. */
export function addMessageIfMissing(list: readonly Message[], message: Message | null | undefined): readonly Message[] {
  if (!message || messageById(list, message.id)) return list;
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
  const byId = positionOf(list, incoming.id);
  if (byId >= 0) return replaceAt(list, byId, { ...list[byId]!, ...incoming, status: 'sent' });
  const clientId = incoming.clientMessageId;
  const optimistic = clientId
    ? positionOf(list, clientId)
    : list.findIndex((m) => m.status === 'sending' && m.authorId === incoming.authorId && m.content === incoming.content);
  if (optimistic >= 0) {
    const old = list[optimistic]! as unknown as Record<string, unknown>;
    const kept: Record<string, unknown> = {};
    for (const key of PREVIEW_FIELDS) if (old[key] !== undefined) kept[key] = old[key];
    return replaceAt(list, optimistic, { ...incoming, ...kept, status: 'sent' } as Message);
  }
  return insertSorted(list, { ...incoming, status: 'sent' });
}

/** The list with the message of that id changed; the list itself when it holds no such message. */
export function updateMessage<L extends readonly Message[] | undefined>(list: L, id: string, change: (m: Message) => Message): L {
  if (!list || !messageById(list, id)) return list;
  return list.map((m) => (m.id === id ? change(m) : m)) as unknown as L;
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
