// Annotation on one screen tile. `useScreenAnnotationTools` holds the tile's drawing state;
// `AnnotationControls` goes in the tile's label row (drawing toggle, and for the host desktop
// drawing and the floating preview); `AnnotationLayer` goes inside the positioned video box
// (strokes over the video, the toolbar below while drawing). `ScreenAnnotation` places both
// inside the video box for a tile without a label row of its own.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isDesktopShell } from '../../core/shell';
import { AnnotationBridge } from './AnnotationBridge';
import { AnnotationCanvas } from './AnnotationCanvas';
import { AnnotationToolbar, stop } from './AnnotationToolbar';
import { FloatingPreview, openPreviewHost, type PreviewHost } from './FloatingPreview';
import type { Pan, Size } from './geometry';
import { defaultColorFor, DEFAULT_SIZE, type AnnotationTool } from './model';
import { useAnnotation, type AnnotationApi, type AnnotationDescriptor } from './useAnnotation';
import styles from './annotation.module.css';

export interface ScreenAnnotationProps {
  descriptor: AnnotationDescriptor;
  /** The video's intrinsic size; nothing is offered until it is known. */
  videoSize: Size | null;
  zoom?: number;
  pan?: Pan;
  /** The shared stream (floating preview); the end of its video track closes desktop drawing. */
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

export interface ScreenAnnotationTools {
  props: ScreenAnnotationProps;
  annotation: AnnotationApi;
  drawing: boolean;
  setDrawing: (on: boolean | ((on: boolean) => boolean)) => void;
  color: string;
  setColor: (color: string) => void;
  size: number;
  setSize: (size: number) => void;
  tool: AnnotationTool;
  setTool: (tool: AnnotationTool) => void;
  preview: PreviewHost | null;
  togglePreview: () => void;
  closePreview: () => void;
}

export function useScreenAnnotationTools(props: ScreenAnnotationProps): ScreenAnnotationTools {
  const annotation = useAnnotation(props.descriptor);
  const [drawing, setDrawing] = useState(false);
  const [color, setColor] = useState(() => defaultColorFor(props.descriptor.currentUserId));
  const [size, setSize] = useState(DEFAULT_SIZE);
  const [tool, setTool] = useState<AnnotationTool>('pen');
  const [preview, setPreview] = useState<PreviewHost | null>(null);
  const previewRef = useRef<PreviewHost | null>(null);
  previewRef.current = preview;

  // The preview belongs to the tile: it goes with it.
  useEffect(() => () => {
    const p = previewRef.current;
    if (p?.kind === 'window' && !p.win.closed) p.win.close();
  }, []);

  const togglePreview = () => {
    const p = previewRef.current;
    if (p) {
      if (p.kind === 'window') p.win.focus();
      return;
    }
    void openPreviewHost().then(setPreview);
  };
  return { props, annotation, drawing, setDrawing, color, setColor, size, setSize, tool, setTool, preview, togglePreview, closePreview: () => setPreview(null) };
}

const sizeKnown = (s: Size | null): s is Size => s !== null && s.width > 0 && s.height > 0;

export function AnnotationControls({ tools }: { tools: ScreenAnnotationTools }) {
  const { t } = useTranslation();
  const { props, annotation, drawing, setDrawing, preview, togglePreview } = tools;
  if (!sizeKnown(props.videoSize)) return null;
  const isHost = props.descriptor.isHost;
  const track = props.stream?.getVideoTracks()[0] ?? null;
  return (
    <span className={styles.controls} data-region="annotation-controls" onPointerDown={stop} onMouseDown={stop} onDoubleClick={stop} onClick={stop}>
      <button type="button" className={styles.toolButton} aria-pressed={drawing} onClick={() => setDrawing((on) => !on)}>
        {t(drawing ? 'voiceArea.annotateExit' : 'voiceArea.annotate')}
      </button>
      {isHost && desktopDrawingOffered(props, isDesktopShell()) ? <AnnotationBridge annotation={annotation} track={track} /> : null}
      {isHost ? (
        <button type="button" className={styles.toolButton} aria-pressed={preview !== null} onClick={togglePreview}>
          {t('voiceArea.annotationPreview')}
        </button>
      ) : null}
    </span>
  );
}

export function AnnotationLayer({ tools }: { tools: ScreenAnnotationTools }) {
  const { props, annotation, drawing, setDrawing, color, setColor, size, setSize, tool, setTool, preview, closePreview } = tools;
  if (!sizeKnown(props.videoSize)) return null;
  return (
    <div className={styles.layer} data-region="screen-annotation" data-status={annotation.status} data-strokes={annotation.strokes.length}>
      <AnnotationCanvas annotation={annotation} videoSize={props.videoSize} zoom={props.zoom} pan={props.pan} drawing={drawing} color={color} size={size} tool={tool} />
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
            isHost={props.descriptor.isHost}
            onExit={() => setDrawing(false)}
          />
        </div>
      ) : null}
      {preview ? (
        <FloatingPreview host={preview} onGone={closePreview} stream={props.stream ?? null} strokes={annotation.strokes} videoSize={props.videoSize} label={props.label ?? ''} />
      ) : null}
    </div>
  );
}

export function ScreenAnnotation(props: ScreenAnnotationProps) {
  const tools = useScreenAnnotationTools(props);
  return (
    <>
      <AnnotationLayer tools={tools} />
      <div className={styles.controlsSlot}>
        <AnnotationControls tools={tools} />
      </div>
    </>
  );
}
