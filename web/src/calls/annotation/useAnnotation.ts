// One screen tile's strokes: the shared whiteboard when the share is known, else a local board.
// Own strokes show at once; their points go out in small batches while they are drawn.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { AnnotationStrokeStore, randomId, strokeToErase, type AnnotationStatus, type Stroke } from './model';
import { acquireWhiteboard, type WhiteboardEnvironment, type WhiteboardGatewaySession } from './whiteboardSession';

export interface AnnotationDescriptor {
  channelId: string;
  /** The sharing user. */
  hostUserId: string;
  /** The share's id, or the stream id when none is known. */
  shareSessionId: string;
  currentUserId: string;
  /** The current user shares this screen. */
  isHost: boolean;
}

export interface AnnotationApi {
  strokes: Stroke[];
  status: AnnotationStatus;
  beginStroke: (color: string, size: number, x: number, y: number) => string;
  appendPoints: (strokeId: string, points: number[]) => void;
  endStroke: (strokeId: string) => void;
  eraseAt: (x: number, y: number) => void;
  undo: () => void;
  clear: () => void;
}

export const FLUSH_MS = 40;

interface Active {
  id: string;
  unsent: number[];
}

export function useAnnotation(descriptor: AnnotationDescriptor | null | undefined, env?: WhiteboardEnvironment): AnnotationApi {
  const channelId = descriptor?.channelId ?? '';
  const hostUserId = descriptor?.hostUserId ?? '';
  const shareId = descriptor?.shareSessionId ?? '';
  const userId = descriptor?.currentUserId ?? '';
  const isHost = descriptor?.isHost ?? false;
  const shared = channelId !== '' && hostUserId !== '' && shareId !== '';

  const store = useMemo(() => new AnnotationStrokeStore(), []);
  const strokes = useSyncExternalStore(
    useCallback((run) => store.subscribe(run), [store]),
    () => store.list(),
  );
  const [status, setStatus] = useState<AnnotationStatus>(shared ? 'connecting' : 'local');
  const session = useRef<WhiteboardGatewaySession | null>(null);
  const active = useRef<Active | null>(null);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);

  const flush = useCallback(() => {
    const a = active.current;
    if (!a || a.unsent.length === 0) return;
    const stroke = store.get(a.id);
    session.current?.sendDraw(a.id, stroke?.color ?? '#ff5c5c', stroke?.size ?? 4, a.unsent, false);
    a.unsent = [];
  }, [store]);

  const stopTimer = useCallback(() => {
    if (timer.current !== null) clearInterval(timer.current);
    timer.current = null;
  }, []);

  /** Sends what is left of the active stroke and its commit, and forgets it. */
  const finishActive = useCallback(() => {
    const a = active.current;
    if (!a) return;
    flush();
    const stroke = store.get(a.id);
    if (stroke) session.current?.sendCommit(stroke);
    active.current = null;
    stopTimer();
  }, [flush, stopTimer, store]);

  useEffect(() => {
    store.clear();
    if (!shared) {
      setStatus('local');
      return undefined;
    }
    const { session: s, release } = acquireWhiteboard(channelId, hostUserId, shareId, env);
    session.current = s;
    const remove = s.addListener({
      onState: (list) => store.replaceAll(list),
      onDraw: (stroke) => store.appendOrInsert(stroke),
      onStrokeCommitted: (stroke) => store.upsert(stroke),
      onStrokeRemoved: (id) => store.remove(id),
      onCleared: (user) => store.clearUser(user),
      onStatus: (next) => setStatus(next),
    });
    return () => {
      finishActive();
      remove();
      session.current = null;
      release();
    };
  }, [channelId, hostUserId, shareId, shared, env, store, finishActive]);

  useEffect(() => () => stopTimer(), [stopTimer]);

  const beginStroke = useCallback(
    (color: string, size: number, x: number, y: number) => {
      finishActive();
      const id = randomId();
      store.upsert({ id, userId, color, size, points: [x, y] });
      active.current = { id, unsent: [x, y] };
      timer.current = setInterval(flush, FLUSH_MS);
      return id;
    },
    [finishActive, flush, store, userId],
  );

  const appendPoints = useCallback(
    (strokeId: string, points: number[]) => {
      if (points.length === 0) return;
      store.appendPoints(strokeId, points);
      if (active.current?.id === strokeId) active.current.unsent.push(...points);
    },
    [store],
  );

  const endStroke = useCallback(
    (strokeId: string) => {
      if (active.current?.id === strokeId) finishActive();
    },
    [finishActive],
  );

  const eraseAt = useCallback(
    (x: number, y: number) => {
      const hit = strokeToErase(store.list(), x, y, userId, isHost);
      if (!hit) return;
      if (session.current) session.current.sendRemove(hit.id);
      else store.remove(hit.id);
    },
    [isHost, store, userId],
  );

  const undo = useCallback(() => {
    if (session.current) {
      session.current.sendUndo();
      return;
    }
    const own = store.list().filter((s) => s.userId === userId);
    const last = own[own.length - 1];
    if (last) store.remove(last.id);
  }, [store, userId]);

  const clear = useCallback(() => {
    if (session.current) session.current.sendClear();
    else if (isHost) store.clear();
    else store.clearUser(userId);
  }, [isHost, store, userId]);

  return { strokes, status, beginStroke, appendPoints, endStroke, eraseAt, undo, clear };
}
