// The background index of a channel's list: position by id, pinned ids, media counts and a
// lower-cased copy of every text for local search. The worker's code is this one function, made
// into an inline blob: the desktop app may start workers only from blob: addresses.

export interface BuildRequest {
  type: 'build';
  requestId: number;
  resetKey: string;
  signature: string;
  messages: Array<{ id: string; content: string; pinned: boolean; mediaKind: 'photo' | 'video' | null }>;
}

export interface BuildResult {
  type: 'buildResult';
  requestId: number;
  resetKey: string;
  signature: string;
  indexEntries: Array<[string, number]>;
  taskEntries: Array<[string, unknown]>;
  taskMessageIds: string[];
  pinnedMessageIds: string[];
  mediaStats: { photos: number; videos: number };
}

export interface SearchRequest {
  type: 'search';
  requestId: number;
  resetKey: string;
  signature: string;
  query: string;
  limit: number;
}

export interface SearchResult {
  type: 'searchResult';
  requestId: number;
  resetKey: string;
  signature: string;
  query: string;
  messageIds: string[];
}

/** Runs inside the worker, and on the main thread when no worker can be had. */
export function buildIndex(request: BuildRequest): { result: BuildResult; texts: string[]; ids: string[] } {
  const indexEntries: Array<[string, number]> = [];
  const pinnedMessageIds: string[] = [];
  const texts: string[] = [];
  const ids: string[] = [];
  let photos = 0;
  let videos = 0;
  request.messages.forEach((m, i) => {
    indexEntries.push([m.id, i]);
    if (m.pinned) pinnedMessageIds.push(m.id);
    if (m.mediaKind === 'photo') photos++;
    else if (m.mediaKind === 'video') videos++;
    texts.push(m.content.trim().toLowerCase());
    ids.push(m.id);
  });
  return {
    result: {
      type: 'buildResult', requestId: request.requestId, resetKey: request.resetKey, signature: request.signature,
      indexEntries, taskEntries: [], taskMessageIds: [], pinnedMessageIds, mediaStats: { photos, videos },
    },
    texts,
    ids,
  };
}

export function searchTexts(texts: readonly string[], ids: readonly string[], query: string, limit: number): string[] {
  const needle = query.trim().toLowerCase();
  const out: string[] = [];
  if (!needle) return out;
  for (let i = texts.length - 1; i >= 0 && out.length < limit; i--) if (texts[i]!.includes(needle)) out.push(ids[i]!);
  return out;
}

function workerMain(build: typeof buildIndex, search: typeof searchTexts): void {
  let texts: string[] = [];
  let ids: string[] = [];
  let current = { resetKey: '', signature: '' };
  const scope = self as unknown as { onmessage: ((e: MessageEvent) => void) | null; postMessage(message: unknown): void };
  scope.onmessage = (event: MessageEvent) => {
    const data = event.data as BuildRequest | SearchRequest;
    if (data.type === 'build') {
      const built = build(data);
      texts = built.texts;
      ids = built.ids;
      current = { resetKey: data.resetKey, signature: data.signature };
      scope.postMessage(built.result);
    } else if (data.type === 'search') {
      const ready = data.resetKey === current.resetKey && data.signature === current.signature;
      const reply: SearchResult = {
        type: 'searchResult', requestId: data.requestId, resetKey: data.resetKey, signature: data.signature, query: data.query,
        messageIds: ready ? search(texts, ids, data.query, data.limit) : [],
      };
      scope.postMessage(reply);
    }
  };
}

/** A worker from an inline blob, or null where workers or blob addresses are not available. */
export function startMetadataWorker(): Worker | null {
  if (typeof Worker === 'undefined' || typeof Blob === 'undefined' || typeof URL.createObjectURL !== 'function') return null;
  const source = `(${workerMain.toString()})(${buildIndex.toString()}, ${searchTexts.toString()});`;
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  try {
    return new Worker(url);
  } catch {
    return null;
  } finally {
    // The worker has fetched its script once it exists; the address is not needed again.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}
