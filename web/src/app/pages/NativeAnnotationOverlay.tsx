// The page of the transparent overlay window: it draws the strokes the main window sends and
// sends every gesture back; it keeps no strokes of its own.

import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { emitTo, invoke, listen } from '../../core/shell';
import { AnnotationCanvas } from '../../calls/annotation/AnnotationCanvas';
import { AnnotationToolbar } from '../../calls/annotation/AnnotationToolbar';
import { randomId, DEFAULT_COLOR, DEFAULT_SIZE, type AnnotationStatus, type AnnotationTool, type Stroke } from '../../calls/annotation/model';
import { ACTION_EVENT, MAIN_LABEL, STATE_EVENT } from '../../calls/annotation/overlayActions';
import type { AnnotationApi } from '../../calls/annotation/useAnnotation';
import styles from '../../calls/annotation/annotation.module.css';
import type { NativeAnnotationOverlayProps } from './types';

/** Without a state for this long, the main page or its share is gone. */
export const SILENCE_CLOSE_MS = 5000;
const CHECK_MS = 1000;

interface OverlayState {
  strokes: Stroke[];
  status: AnnotationStatus;
}

export default function NativeAnnotationOverlay({ owner }: NativeAnnotationOverlayProps) {
  const { t } = useTranslation();
  const [state, setState] = useState<OverlayState>({ strokes: [], status: 'connecting' });
  const [emitter, setEmitter] = useState<((action: Record<string, unknown>) => Promise<void>) | null>(null);
  const [size, setSize] = useState({ width: window.innerWidth, height: window.innerHeight });
  const [color, setColor] = useState<string>(DEFAULT_COLOR);
  const [thickness, setThickness] = useState<number>(DEFAULT_SIZE);
  const [tool, setTool] = useState<AnnotationTool>('pen');
  const lastState = useRef(Date.now());

  useEffect(() => {
    let gone = false;
    let unlisten: (() => void) | null = null;
    const send = (action: Record<string, unknown>) => emitTo(MAIN_LABEL, ACTION_EVENT, { owner, ...action });
    listen<{ owner?: unknown; strokes?: unknown; status?: unknown }>(STATE_EVENT, ({ payload }) => {
      if (!payload || payload.owner !== owner) return;
      lastState.current = Date.now();
      setState({
        strokes: Array.isArray(payload.strokes) ? (payload.strokes as Stroke[]) : [],
        status: typeof payload.status === 'string' ? (payload.status as AnnotationStatus) : 'connecting',
      });
    }).then(
      (stop) => {
        if (gone) {
          stop();
          return;
        }
        unlisten = stop;
        setEmitter(() => send);
        send({ type: 'ready' }).catch(() => undefined);
        invoke('show_annotation').catch(() => undefined);
      },
      // Without events the overlay cannot draw: it stays hidden until the main page closes it.
      () => undefined,
    );
    const check = setInterval(() => {
      if (Date.now() - lastState.current > SILENCE_CLOSE_MS) invoke('close_annotation', { owner }).catch(() => undefined);
    }, CHECK_MS);
    const resize = () => setSize({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener('resize', resize);
    return () => {
      gone = true;
      unlisten?.();
      clearInterval(check);
      window.removeEventListener('resize', resize);
    };
  }, [owner]);

  const close = useMemo(
    () => () => {
      const done = () => invoke('close_annotation', { owner }).catch(() => undefined);
      if (emitter) emitter({ type: 'close' }).then(done, done);
      else void done();
    },
    [emitter, owner],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [close]);

  const adapter = useMemo<AnnotationApi>(() => {
    const send = (action: Record<string, unknown>) => void emitter?.(action).catch(() => undefined);
    return {
      strokes: state.strokes,
      status: state.status,
      beginStroke: (c, s, x, y) => {
        const id = randomId();
        send({ type: 'begin', id, color: c, size: s, x, y });
        return id;
      },
      appendPoints: (id, points) => send({ type: 'append', id, points }),
      endStroke: (id) => send({ type: 'end', id }),
      eraseAt: (x, y) => send({ type: 'erase', x, y }),
      undo: () => send({ type: 'undo' }),
      clear: () => send({ type: 'clear' }),
    };
  }, [emitter, state]);

  return (
    <div className={styles.overlayRoot} data-region="annotation-overlay" data-owner={owner} data-strokes={state.strokes.length}>
      <AnnotationCanvas annotation={adapter} videoSize={size} drawing={emitter !== null} color={color} size={thickness} tool={tool} />
      <div className={styles.overlayHint}>{t('voiceArea.annotateDesktopHint')}</div>
      <div className={styles.overlayToolbar}>
        <AnnotationToolbar
          annotation={adapter}
          color={color}
          onColorChange={setColor}
          size={thickness}
          onSizeChange={setThickness}
          tool={tool}
          onToolChange={setTool}
          isHost
          onExit={close}
        />
      </div>
    </div>
  );
}
