// The host's floating preview of the annotated share. A picture-in-picture document where the
// browser has one, else a named popup; in the desktop application, and wherever the popup is
// refused, a floating panel inside the page, so the button never does nothing.

import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { isDesktopShell } from '../../core/shell';
import { paintStrokes } from './draw';
import { contentRect, type Size } from './geometry';
import type { Stroke } from './model';
import styles from './annotation.module.css';

export const PREVIEW_WIDTH = 440;
export const PREVIEW_HEIGHT = 278;
export const PREVIEW_NAME = 'quorvale-annotation-preview';

interface DocumentPip {
  requestWindow(options: { width: number; height: number; disallowReturnToOpener?: boolean; preferInitialWindowPlacement?: boolean }): Promise<Window>;
}

export type PreviewHost = { kind: 'window'; win: Window } | { kind: 'panel' };

/** Where the preview can live on this platform; the panel when no separate window is possible. */
export async function openPreviewHost(): Promise<PreviewHost> {
  // The desktop shell opens no second web window for a page: it would end up in the system browser.
  if (isDesktopShell()) return { kind: 'panel' };
  const pip = (window as unknown as { documentPictureInPicture?: DocumentPip }).documentPictureInPicture;
  if (pip) {
    try {
      const win = await pip.requestWindow({ width: PREVIEW_WIDTH, height: PREVIEW_HEIGHT, disallowReturnToOpener: true, preferInitialWindowPlacement: true });
      return { kind: 'window', win };
    } catch {
      // falls through to the popup
    }
  }
  const win = window.open('', PREVIEW_NAME, `popup,width=${PREVIEW_WIDTH},height=${PREVIEW_HEIGHT}`);
  return win ? { kind: 'window', win } : { kind: 'panel' };
}

interface PreviewBodyProps {
  stream: MediaStream | null;
  strokes: readonly Stroke[];
  videoSize: Size;
  label: string;
}

const fill: CSSProperties = { position: 'absolute', inset: 0, width: '100%', height: '100%' };

function PreviewBody({ stream, strokes, videoSize, label }: PreviewBodyProps) {
  const video = useRef<HTMLVideoElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (video.current && video.current.srcObject !== stream) video.current.srcObject = stream;
  }, [stream]);
  useEffect(() => {
    const c = canvas.current;
    if (!c) return undefined;
    const frame = c.ownerDocument.defaultView?.requestAnimationFrame(() => {
      const box = { width: c.clientWidth, height: c.clientHeight };
      const dpr = c.ownerDocument.defaultView?.devicePixelRatio || 1;
      c.width = Math.round(box.width * dpr);
      c.height = Math.round(box.height * dpr);
      const ctx = c.getContext('2d');
      if (!ctx) return;
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.clearRect(0, 0, box.width, box.height);
      paintStrokes(ctx, strokes, { box, video: videoSize, zoom: 1, pan: { x: 0, y: 0 } }, contentRect(box, videoSize).width / 1000);
    });
    return () => {
      if (frame !== undefined) c.ownerDocument.defaultView?.cancelAnimationFrame(frame);
    };
  }, [strokes, videoSize]);
  return (
    <div style={{ position: 'relative', width: '100%', height: '100%', background: '#050608', overflow: 'hidden' }} data-region="annotation-preview">
      <video ref={video} style={{ ...fill, objectFit: 'contain' }} muted autoPlay playsInline />
      <canvas ref={canvas} style={fill} />
      <span style={{ position: 'absolute', left: 8, bottom: 6, color: '#fff', font: '12px sans-serif', textShadow: '0 1px 2px #000' }}>{label}</span>
    </div>
  );
}

export interface FloatingPreviewProps extends PreviewBodyProps {
  host: PreviewHost;
  onGone: () => void;
}

/** Renders the preview into its host and reports when the user closed or hid it. */
export function FloatingPreview({ host, onGone, ...body }: FloatingPreviewProps) {
  const { t } = useTranslation();
  const [mount, setMount] = useState<HTMLElement | null>(null);
  const goneRef = useRef(onGone);
  goneRef.current = onGone;

  useEffect(() => {
    if (host.kind !== 'window') return undefined;
    const { win } = host;
    const doc = win.document;
    doc.title = t('voiceArea.annotationPreviewTitle');
    doc.body.style.margin = '0';
    doc.body.style.background = '#050608';
    const root = doc.createElement('div');
    root.style.cssText = 'position:fixed;inset:0';
    doc.body.replaceChildren(root);
    setMount(root);
    const gone = () => goneRef.current();
    win.addEventListener('pagehide', gone);
    const check = setInterval(() => {
      if (win.closed) gone();
    }, 500);
    return () => {
      clearInterval(check);
      win.removeEventListener('pagehide', gone);
      setMount(null);
      if (!win.closed) win.close();
    };
  }, [host, t]);

  if (host.kind === 'panel') {
    return (
      <div className={styles.previewPanel} role="dialog" aria-label={t('voiceArea.annotationPreviewTitle')}>
        <div className={styles.previewHead}>
          <span>{t('voiceArea.annotationPreviewTitle')}</span>
          <button type="button" className={styles.iconButton} aria-label={t('voiceArea.annotateExit')} onClick={() => goneRef.current()}>
            ×
          </button>
        </div>
        <PreviewBody {...body} />
      </div>
    );
  }
  return mount ? createPortal(<PreviewBody {...body} />, mount) : null;
}
