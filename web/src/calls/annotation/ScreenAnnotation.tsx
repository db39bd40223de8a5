// Annotation on one screen tile: the drawing toggle and, for the host, desktop drawing and the
// floating preview; the strokes over the video; the toolbar while drawing. Placed inside the
// tile's video box (positioned), whose size the canvas takes.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isDesktopShell } from '../../core/shell';
import { AnnotationBridge } from './AnnotationBridge';
import { AnnotationCanvas } from './AnnotationCanvas';
import { AnnotationToolbar } from './AnnotationToolbar';
import { FloatingPreview, openPreviewHost, type PreviewHost } from './FloatingPreview';
import type { Pan, Size } from './geometry';
import { defaultColorFor, DEFAULT_SIZE, type AnnotationTool } from './model';
import { useAnnotation, type AnnotationDescriptor } from './useAnnotation';
import styles from './annotation.module.css';

export interface ScreenAnnotationProps {
  descriptor: AnnotationDescriptor;
  /** The video's intrinsic size; nothing is offered until it is known. */
  videoSize: Size | null;
  zoom?: number;
  pan?: Pan;
  /** The shared stream (floating preview) and its video track (its end closes desktop drawing). */
  stream?: MediaStream | null;
  /** The share's `displaySurface`: desktop drawing is only for a whole monitor. */
  displaySurface?: string | null;
  /** A native AirPlay canvas track cannot be drawn over on the desktop. */
  nativeAirPlay?: boolean;
  label?: string;
}

export function desktopDrawingOffered(props: Pick<ScreenAnnotationProps, 'displaySurface' | 'nativeAirPlay'>, desktop: boolean): boolean {
  return desktop && !props.nativeAirPlay && props.displaySurface !== 'window' && props.displaySurface !== 'browser';
}

export function ScreenAnnotation(props: ScreenAnnotationProps) {
  const { descriptor, videoSize, zoom = 1, pan, stream = null, label = '' } = props;
  const { t } = useTranslation();
  const annotation = useAnnotation(descriptor);
  const [drawing, setDrawing] = useState(false);
  const [color, setColor] = useState(() => defaultColorFor(descriptor.currentUserId));
  const [size, setSize] = useState(DEFAULT_SIZE);
  const [tool, setTool] = useState<AnnotationTool>('pen');
  const [preview, setPreview] = useState<PreviewHost | null>(null);
  const previewRef = useRef<PreviewHost | null>(null);
  previewRef.current = preview;

  useEffect(() => () => {
    const p = previewRef.current;
    if (p?.kind === 'window' && !p.win.closed) p.win.close();
  }, []);

  if (!videoSize || videoSize.width <= 0 || videoSize.height <= 0) return null;
  const track = stream?.getVideoTracks()[0] ?? null;

  const togglePreview = async () => {
    if (preview) {
      if (preview.kind === 'window') preview.win.focus();
      return;
    }
    setPreview(await openPreviewHost());
  };

  return (
    <div className={styles.layer} data-region="screen-annotation" data-status={annotation.status} data-strokes={annotation.strokes.length}>
      <AnnotationCanvas annotation={annotation} videoSize={videoSize} zoom={zoom} pan={pan} drawing={drawing} color={color} size={size} tool={tool} />
      <div style={{ position: 'absolute', top: 8, left: 8, zIndex: 2 }} className={styles.controls}>
        <button type="button" className={styles.toolButton} aria-pressed={drawing} onClick={() => setDrawing((on) => !on)}>
          {t(drawing ? 'voiceArea.annotateExit' : 'voiceArea.annotate')}
        </button>
        {descriptor.isHost && desktopDrawingOffered(props, isDesktopShell()) ? <AnnotationBridge annotation={annotation} track={track} /> : null}
        {descriptor.isHost ? (
          <button type="button" className={styles.toolButton} aria-pressed={preview !== null} onClick={() => void togglePreview()}>
            {t('voiceArea.annotationPreview')}
          </button>
        ) : null}
      </div>
      {drawing ? (
        <div className={styles.toolbarSlot}>
          <AnnotationToolbar
            annotation={annotation}
            color={color}
            onColorChange={setColor}
            size={size}
            onSizeChange={setSize}
            tool={tool}
            onToolChange={setTool}
            isHost={descriptor.isHost}
            onExit={() => setDrawing(false)}
          />
        </div>
      ) : null}
      {preview ? (
        <FloatingPreview host={preview} onGone={() => setPreview(null)} stream={stream} strokes={annotation.strokes} videoSize={videoSize} label={label} />
      ) : null}
    </div>
  );
}
