// The host's desktop drawing: opens the overlay window over the monitor being shared and keeps
// it in step with the board through the shell's window events.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { emitTo, invoke, listen, type ShellEvent } from '../../core/shell';
import { randomId, type Stroke } from './model';
import { ACTION_EVENT, applyOverlayAction, OVERLAY_LABEL, STATE_EVENT, type OverlayStroke } from './overlayActions';
import type { AnnotationApi } from './useAnnotation';
import styles from './annotation.module.css';

export interface AnnotationBridgeProps {
  annotation: AnnotationApi;
  /** The shared screen's video track; its end closes the overlay. */
  track?: MediaStreamTrack | null;
}

interface Monitor {
  index: number;
  width: number;
  height: number;
}

export const POLL_MS = 40;
const POLLS_PER_FORCED_SEND = 25;

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function AnnotationBridge({ annotation, track }: AnnotationBridgeProps) {
  const { t } = useTranslation();
  const [owner] = useState(randomId);
  const [monitors, setMonitors] = useState<Monitor[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(annotation);
  latest.current = annotation;
  const open = useRef(false);
  const pending = useRef<OverlayStroke | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    let lastSent: Stroke[] | null = null;
    let polls = 0;
    const sendState = () => {
      if (!open.current) return;
      const { strokes, status } = latest.current;
      lastSent = strokes;
      emitTo(OVERLAY_LABEL, STATE_EVENT, { owner, strokes, status }).catch(() => undefined);
    };
    let stop: (() => void) | null = null;
    let gone = false;
    listen<Record<string, unknown>>(ACTION_EVENT, (event: ShellEvent<Record<string, unknown>>) => {
      const action = event.payload;
      if (!action || typeof action !== 'object' || action.owner !== owner) return;
      applyOverlayAction(action, () => latest.current, pending);
      if (action.type === 'close') open.current = false;
      sendState();
    }).then(
      (unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      },
      (e: unknown) => {
        if (!gone) setError(errorText(e));
      },
    );
    const poll = setInterval(() => {
      polls++;
      if (latest.current.strokes !== lastSent || polls % POLLS_PER_FORCED_SEND === 0) sendState();
    }, POLL_MS);
    return () => {
      gone = true;
      mounted.current = false;
      clearInterval(poll);
      stop?.();
      closeOverlay();
    };
  }, [owner]);

  function closeOverlay() {
    open.current = false;
    applyOverlayAction({ type: 'close' }, () => latest.current, pending);
    invoke('close_annotation', { owner }).catch(() => undefined);
  }

  useEffect(() => {
    if (!track) return undefined;
    const ended = () => closeOverlay();
    track.addEventListener('ended', ended);
    return () => track.removeEventListener('ended', ended);
  }, [track]);

  const pickMonitor = async () => {
    setError(null);
    try {
      setMonitors(await invoke<Monitor[]>('annotation_monitors'));
    } catch (e) {
      setError(errorText(e));
    }
  };

  const choose = async (index: number) => {
    setBusy(true);
    open.current = true;
    try {
      await invoke('open_annotation', { monitorIndex: index, owner });
      if (!mounted.current) {
        invoke('close_annotation', { owner }).catch(() => undefined);
        return;
      }
      setMonitors(null);
    } catch (e) {
      open.current = false;
      // The shell says why it refused (a desktop without a compositing manager, for one): pass it on.
      const reason = errorText(e).trim();
      if (mounted.current) setError(reason ? `${t('voiceArea.annotateDesktopError')} ${reason}` : t('voiceArea.annotateDesktopError'));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  return (
    <span className={styles.controls} data-region="annotation-bridge">
      <button type="button" className={styles.iconButton} onClick={() => void pickMonitor()}>
        {t('voiceArea.annotateDesktop')}
      </button>
      {monitors ? (
        <div className={styles.picker} role="dialog" aria-label={t('voiceArea.annotateDesktop')}>
          <span>{t('voiceArea.annotateMonitorHint')}</span>
          {monitors.map((m) => (
            <button key={m.index} type="button" className={styles.iconButton} disabled={busy} onClick={() => void choose(m.index)}>
              {`${t('voiceArea.annotateMonitor', { number: m.index + 1 })} · ${m.width}×${m.height}`}
            </button>
          ))}
          <button type="button" className={styles.iconButton} onClick={() => setMonitors(null)}>
            {t('voiceArea.annotateExit')}
          </button>
        </div>
      ) : null}
      {error ? <span className={styles.error} role="alert">{error}</span> : null}
    </span>
  );
}
