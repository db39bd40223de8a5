// Re-reads of the unread maps race the gateway: the service counts a snapshot at one moment and
// its answer lands later, while live events keep changing the counts in between. An entry the
// shell changed after the re-read was sent is newer than what the answer says about it, so the
// answer replaces only the entries nothing touched meanwhile.

import type { ShellState } from './state';
import type { Store } from './store';

export type UnreadMap = 'channelUnreads' | 'dmUnreads';
type Counts = Readonly<Record<string, number>>;

interface Tracker {
  version: number;
  stamps: Record<UnreadMap, Map<string, number>>;
  seen: Record<UnreadMap, Counts>;
  /** Set while an answer is being applied: its own changes are not newer than later answers. */
  applying: boolean;
}

const trackers = new WeakMap<Store<ShellState>, Tracker>();

function trackerOf(store: Store<ShellState>): Tracker {
  let tracker = trackers.get(store);
  if (tracker) return tracker;
  const state = store.get();
  const created: Tracker = {
    version: 0,
    stamps: { channelUnreads: new Map(), dmUnreads: new Map() },
    seen: { channelUnreads: state.channelUnreads, dmUnreads: state.dmUnreads },
    applying: false,
  };
  tracker = created;
  trackers.set(store, created);
  store.subscribe(() => {
    const current = store.get();
    for (const map of ['channelUnreads', 'dmUnreads'] as const) {
      const before = created.seen[map];
      const after = current[map];
      if (before === after) continue;
      created.seen[map] = after;
      if (created.applying) continue;
      for (const id of new Set([...Object.keys(before), ...Object.keys(after)])) {
        if (before[id] !== after[id]) created.stamps[map].set(id, ++created.version);
      }
    }
  });
  return created;
}

/**
 * The snapshot's counts, except for the entries changed after `changedSince` was measured:
 * those keep the shell's current value (present or removed).
 */
export function mergeUnreadSnapshot(current: Counts, snapshot: Counts, changedSince: (id: string) => boolean): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [id, count] of Object.entries(snapshot)) if (!changedSince(id)) out[id] = count;
  for (const [id, count] of Object.entries(current)) if (changedSince(id)) out[id] = count;
  return out;
}

/** Re-reads one unread map and applies the answer without undoing newer live changes. */
export function rereadUnreads(store: Store<ShellState>, map: UnreadMap, read: () => Promise<Record<string, number>>): Promise<void> {
  const tracker = trackerOf(store);
  const started = tracker.version;
  const stamps = tracker.stamps[map];
  return read().then(
    (snapshot) => {
      tracker.applying = true;
      try {
        store.update((s) => ({ ...s, [map]: mergeUnreadSnapshot(s[map], snapshot, (id) => (stamps.get(id) ?? 0) > started) }));
      } finally {
        tracker.applying = false;
      }
    },
    () => undefined,
  );
}
