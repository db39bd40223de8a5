// Keys and length of the timeline's virtualised list. The list walks every row, and allocates
// arrays as long as the list, each time its length or its key function changes: for a channel
// read far back that is a millisecond or more per live message. So the list is given a few empty
// rows of reserve past the newest message, each already carrying the key the next new message will
// take: a message that arrives at the end only fills a reserved row (a size change, which the
// list handles in place) and the length and key function stay as they were. Anything else (older
// pages, a message placed before others, a removal, the reserve used up, new widths) hands the
// list a new key function, and it walks once.

import type { Message } from '../../core/records/message';

/** Empty rows kept past the newest message. */
export const RESERVE_ROWS = 64;
export const PRELUDE_KEY = '__timeline-prelude__';

export type RowKey = number | string;

export interface TimelineRows {
  /** Rows of the list: the prelude, the messages, the reserve. */
  count: number;
  /** The same function for as long as every row keeps its key. */
  keyAt: (index: number) => RowKey;
  /** Whether a row is one of the reserve (nothing to draw, size 0). */
  isReserve: (index: number) => boolean;
}

export class TimelineRowKeys {
  // One number per message for the life of the channel: newer messages count up from 0, older
  // pages count down from -1, so a message keeps its key however the list around it changes.
  private keys = new Map<string, number>();
  private nextNewer = 0;
  private nextOlder = -1;
  private list: readonly Message[] = [];
  private layout: unknown = undefined;
  private rows: TimelineRows | null = null;

  /** The rows for `messages`; `layout` is anything whose change must re-size unmeasured rows. */
  update(messages: readonly Message[], layout: unknown): TimelineRows {
    if (this.rows && layout === this.layout && this.fillsReserve(messages)) {
      for (let i = this.list.length; i < messages.length; i++) this.keys.set(messages[i]!.id, this.nextNewer++);
      this.list = messages;
      return this.rows;
    }
    this.assign(messages);
    this.list = messages;
    this.layout = layout;
    const count = messages.length + 1 + RESERVE_ROWS;
    const keys = this.keys;
    // Both read the current list: between two rebuilds they must answer for the messages that
    // have filled reserved rows since.
    const keyAt = (index: number): RowKey => {
      if (index === 0) return PRELUDE_KEY;
      const current = this.list;
      if (index <= current.length) return keys.get(current[index - 1]!.id)!;
      return this.nextNewer + (index - 1 - current.length);
    };
    const isReserve = (index: number) => index > this.list.length;
    this.rows = { count, keyAt, isReserve };
    return this.rows;
  }

  /** `messages` is the last list with only unseen messages after it, within the reserve. */
  private fillsReserve(messages: readonly Message[]): boolean {
    const previous = this.list;
    if (messages === previous) return true;
    if (messages.length < previous.length || messages.length + 1 > this.rows!.count) return false;
    for (let i = 0; i < previous.length; i++) {
      const before = previous[i]!;
      const now = messages[i]!;
      if (before !== now && before.id !== now.id) return false;
    }
    for (let i = previous.length; i < messages.length; i++) if (this.keys.has(messages[i]!.id)) return false;
    return true;
  }

  private assign(messages: readonly Message[]): void {
    const keys = this.keys;
    let firstKnown = messages.findIndex((m) => keys.has(m.id));
    if (firstKnown < 0) firstKnown = messages.length;
    for (let i = firstKnown - 1; i >= 0; i--) keys.set(messages[i]!.id, this.nextOlder--);
    for (let i = firstKnown + 1; i < messages.length; i++) {
      const id = messages[i]!.id;
      if (!keys.has(id)) keys.set(id, this.nextNewer++);
    }
  }
}
