// The timeline's view of a channel's list with an index built off the main thread. However often
// the list changes, the worker gets at most one build per animation frame: the latest. Copying a
// long channel to the worker (several milliseconds for ten thousand messages) is main-thread work
// too, so a build waits for idle time, for the worker's answer to the one before it, and for a
// second after it: during a burst of live messages the index catches up once a second instead of
// taking a share of every frame. Until it has, the index is not ready and searches run here.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Message } from '../../core/records/message';
import { ensureSorted, messageById } from '../../core/records/messageOrder';
import { buildIndex, searchTexts, startMetadataWorker, type BuildRequest, type BuildResult, type SearchResult } from './metadataWorker';

export interface TimelineMetadata {
  resetKey: string;
  signature: string;
  pinnedMessageIds: readonly string[];
  mediaStats: { photos: number; videos: number };
}

export interface TimelineOptions {
  resetKey: string;
  metadataKey?: string;
  isPinned?: (message: Message) => boolean;
  /** Schedules a build; tests and the benchmark may pass their own clock. */
  schedule?: (run: () => void) => () => void;
}

const listNumbers = new WeakMap<readonly Message[], number>();
let nextListNumber = 1;
function listNumber(list: readonly Message[]): number {
  let n = listNumbers.get(list);
  if (n === undefined) listNumbers.set(list, (n = nextListNumber++));
  return n;
}

export function timelineSignature(resetKey: string, metadataKey: string, list: readonly Message[]): string {
  return [resetKey, metadataKey, listNumber(list), list.length, list[0]?.id ?? '', list[list.length - 1]?.id ?? ''].join(':');
}

/** Runs `run` in idle time after the next animation frame (within 240 ms however busy). */
export const frameThenIdle = (run: () => void) => {
  let idle: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const frame = requestAnimationFrame(() => {
    if (typeof requestIdleCallback === 'function') idle = requestIdleCallback(run, { timeout: 240 });
    else timer = setTimeout(run, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (idle !== null) cancelIdleCallback(idle);
    if (timer !== null) clearTimeout(timer);
  };
};

/** The least time from one build sent to the next. */
export const BUILD_SPACING_MS = 1000;

/**
 * Coalesces builds: `push` may be called on every change; `send` runs at most once per scheduled
 * turn with the latest request only, and not again until `settled` says its answer came (or
 * never will) and `spacingMs` have passed since the last one went.
 */
export function createBuildScheduler(send: (request: BuildRequest) => void, schedule: (run: () => void) => () => void = frameThenIdle, spacingMs = BUILD_SPACING_MS) {
  let latest: (() => BuildRequest) | null = null;
  let cancel: (() => void) | null = null;
  let inFlight = false;
  let lastSent = -Infinity;
  let spacing: ReturnType<typeof setTimeout> | null = null;
  const arm = () => {
    if (cancel || spacing || inFlight || !latest) return;
    const wait = lastSent + spacingMs - Date.now();
    if (wait > 0) {
      spacing = setTimeout(() => {
        spacing = null;
        arm();
      }, wait);
      return;
    }
    cancel = schedule(() => {
      cancel = null;
      const request = latest;
      latest = null;
      if (!request) return;
      inFlight = true;
      lastSent = Date.now();
      send(request());
    });
  };
  return {
    push(request: () => BuildRequest) {
      latest = request;
      arm();
    },
    settled() {
      inFlight = false;
      arm();
    },
    stop() {
      cancel?.();
      cancel = null;
      if (spacing) clearTimeout(spacing);
      spacing = null;
      latest = null;
      inFlight = false;
    },
  };
}

const defaultPinned = (m: Message) => Boolean(m.pinnedBy) && !m.deleted;

function mediaKind(m: Message): 'photo' | 'video' | null {
  const type = m.attachmentType ?? '';
  if (type.startsWith('image/')) return 'photo';
  if (type.startsWith('video/')) return 'video';
  return null;
}

type BuildEntry = BuildRequest['messages'][number];
const entries = new WeakMap<Message, { isPinned: (m: Message) => boolean; entry: BuildEntry }>();

/** The worker's view of one message, made once per message object and pin test. */
function buildEntry(m: Message, isPinned: (m: Message) => boolean): BuildEntry {
  const cached = entries.get(m);
  if (cached && cached.isPinned === isPinned) return cached.entry;
  const entry = { id: m.id, content: m.content, pinned: isPinned(m), mediaKind: mediaKind(m) };
  entries.set(m, { isPinned, entry });
  return entry;
}

export function useChatTimelineMessages(list: readonly Message[], options: TimelineOptions) {
  const { resetKey, metadataKey = '', isPinned = defaultPinned, schedule } = options;
  const allMessages = useMemo(() => ensureSorted(list), [list]);
  const signature = timelineSignature(resetKey, metadataKey, allMessages);
  const [metadata, setMetadata] = useState<TimelineMetadata | null>(null);
  const latest = useRef({ requestId: 0, resetKey, signature });
  latest.current = { ...latest.current, resetKey, signature };
  const worker = useRef<Worker | null>(null);
  const searches = useRef(new Map<number, (ids: string[]) => void>());
  const searchCounter = useRef(0);
  const fallback = useRef<{ texts: string[]; ids: string[] }>({ texts: [], ids: [] });
  const schedulerRef = useRef<ReturnType<typeof createBuildScheduler> | null>(null);

  const accept = useCallback((result: BuildResult) => {
    schedulerRef.current?.settled();
    const now = latest.current;
    if (result.requestId !== now.requestId || result.resetKey !== now.resetKey || result.signature !== now.signature) return;
    // Positions by id are kept on this side as the list changes, so the worker's copy is not
    // turned into a second map of a long channel on every build.
    setMetadata({ resetKey: result.resetKey, signature: result.signature, pinnedMessageIds: result.pinnedMessageIds, mediaStats: result.mediaStats });
  }, []);

  const scheduler = useMemo(() => createBuildScheduler((request) => {
    const w = worker.current;
    if (w) {
      w.postMessage(request);
      return;
    }
    const built = buildIndex(request);
    fallback.current = { texts: built.texts, ids: built.ids };
    accept(built.result);
  }, schedule), [accept, schedule]);
  schedulerRef.current = scheduler;

  useEffect(() => {
    const started = startMetadataWorker();
    worker.current = started;
    if (started) {
      started.onmessage = (event: MessageEvent<BuildResult | SearchResult>) => {
        const data = event.data;
        if (data.type === 'buildResult') accept(data);
        else {
          const resolve = searches.current.get(data.requestId);
          searches.current.delete(data.requestId);
          resolve?.(data.messageIds);
        }
      };
      // A worker that fails is dropped; the same index is then built here.
      started.onerror = () => {
        started.terminate();
        worker.current = null;
        scheduler.settled();
        for (const resolve of searches.current.values()) resolve([]);
        searches.current.clear();
      };
    }
    return () => {
      scheduler.stop();
      started?.terminate();
      worker.current = null;
      for (const resolve of searches.current.values()) resolve([]);
      searches.current.clear();
    };
  }, [scheduler, accept]);

  useEffect(() => {
    const requestId = latest.current.requestId + 1;
    latest.current = { requestId, resetKey, signature };
    // The list is copied for the worker only when the frame's build is sent, not on every change.
    scheduler.push(() => ({
      type: 'build', requestId, resetKey, signature,
      messages: allMessages.map((m) => buildEntry(m, isPinned)),
    }));
  }, [allMessages, resetKey, signature, scheduler, isPinned]);

  const ready = metadata !== null && metadata.resetKey === resetKey && metadata.signature === signature;

  const getMessageById = useCallback((id: string): Message | undefined => messageById(allMessages, id), [allMessages]);

  const searchLoadedMessages = useCallback((query: string, limit = 40): Promise<Message[]> => {
    if (!query.trim()) return Promise.resolve([]);
    const toMessages = (ids: string[]) => ids.map((id) => getMessageById(id)).filter((m): m is Message => m !== undefined);
    const w = worker.current;
    if (!w || !ready) {
      const texts = allMessages.map((m) => m.content.trim().toLowerCase());
      return Promise.resolve(toMessages(searchTexts(texts, allMessages.map((m) => m.id), query, limit)));
    }
    const requestId = ++searchCounter.current;
    return new Promise<Message[]>((resolve) => {
      const timer = setTimeout(() => {
        searches.current.delete(requestId);
        resolve([]);
      }, 700);
      searches.current.set(requestId, (ids) => {
        clearTimeout(timer);
        resolve(toMessages(ids));
      });
      w.postMessage({ type: 'search', requestId, resetKey, signature, query, limit });
    });
  }, [ready, allMessages, resetKey, signature, getMessageById]);

  return {
    allMessages,
    latestMessage: allMessages[allMessages.length - 1],
    latestMessageId: allMessages[allMessages.length - 1]?.id ?? null,
    visibleMessages: allMessages,
    metadataReady: ready,
    getMessageById,
    searchLoadedMessages,
    hasMessageId: (id: string) => getMessageById(id) !== undefined,
    pinnedMessageIds: ready ? metadata!.pinnedMessageIds : [],
    mediaStats: ready ? metadata!.mediaStats : { photos: 0, videos: 0 },
  };
}
