// The strokes over a tile's video, and the pointer input that draws them while drawing is on.

import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type SyntheticEvent } from 'react';
import { paintStrokes } from './draw';
import { contentRect, fromBox, type FrameView, type Pan, type Size } from './geometry';
import { markerStyle, type AnnotationTool } from './model';
import type { AnnotationApi } from './useAnnotation';
import styles from './annotation.module.css';

export interface AnnotationCanvasProps {
  annotation: Pick<AnnotationApi, 'strokes' | 'beginStroke' | 'appendPoints' | 'endStroke' | 'eraseAt'>;
  videoSize: Size;
  zoom?: number;
  pan?: Pan;
  drawing: boolean;
  color: string;
  size: number;
  tool: AnnotationTool;
}

const NO_PAN: Pan = { x: 0, y: 0 };
const MIN_MOVE_PX = 1.5;

interface Gesture {
  pointerId: number;
  strokeId: string | null;
  lastX: number;
  lastY: number;
}

export function AnnotationCanvas({ annotation, videoSize, zoom = 1, pan = NO_PAN, drawing, color, size, tool }: AnnotationCanvasProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [box, setBox] = useState<Size>({ width: 0, height: 0 });
  const gesture = useRef<Gesture | null>(null);
  const view: FrameView = { box, video: videoSize, zoom, pan };
  const viewRef = useRef(view);
  viewRef.current = view;

  useEffect(() => {
    const parent = canvas.current?.parentElement;
    if (!parent) return undefined;
    const measure = () => setBox({ width: parent.clientWidth, height: parent.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(parent);
    return () => observer.disconnect();
  }, []);

  const { strokes } = annotation;
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      const c = canvas.current;
      if (!c) return;
      const dpr = window.devicePixelRatio || 1;
      const w = Math.round(box.width * dpr);
      const h = Math.round(box.height * dpr);
      if (c.width !== w) c.width = w;
      if (c.height !== h) c.height = h;
      const ctx = c.getContext('2d');
      if (!ctx) return;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, w, h);
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      const unit = (contentRect(box, videoSize).width * zoom) / 1000;
      paintStrokes(ctx, strokes, { box, video: videoSize, zoom, pan }, unit);
    });
    return () => cancelAnimationFrame(frame);
  }, [strokes, box, videoSize, zoom, pan]);

  const local = (e: ReactPointerEvent<HTMLCanvasElement>): [number, number] => {
    const r = e.currentTarget.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  };

  const end = () => {
    const g = gesture.current;
    gesture.current = null;
    if (g?.strokeId) annotation.endStroke(g.strokeId);
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (!drawing || gesture.current) return;
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    const [bx, by] = local(e);
    const point = fromBox(viewRef.current, bx, by);
    if (!point) return;
    e.preventDefault();
    e.stopPropagation();
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // a pointer that is already gone
    }
    if (tool === 'eraser') {
      gesture.current = { pointerId: e.pointerId, strokeId: null, lastX: bx, lastY: by };
      annotation.eraseAt(point[0], point[1]);
      return;
    }
    const style = tool === 'marker' ? markerStyle(color, size) : { color, size };
    const strokeId = annotation.beginStroke(style.color, style.size, point[0], point[1]);
    gesture.current = { pointerId: e.pointerId, strokeId, lastX: bx, lastY: by };
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const g = gesture.current;
    if (!g || g.pointerId !== e.pointerId) return;
    const [bx, by] = local(e);
    const point = fromBox(viewRef.current, bx, by);
    if (!point) return;
    if (g.strokeId === null) {
      annotation.eraseAt(point[0], point[1]);
      return;
    }
    if (Math.abs(bx - g.lastX) < MIN_MOVE_PX && Math.abs(by - g.lastY) < MIN_MOVE_PX) return;
    g.lastX = bx;
    g.lastY = by;
    annotation.appendPoints(g.strokeId, [point[0], point[1]]);
  };

  const onPointerEnd = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (gesture.current?.pointerId === e.pointerId) end();
  };

  const swallow = (e: SyntheticEvent) => {
    if (drawing) e.stopPropagation();
  };

  return (
    <canvas
      ref={canvas}
      className={styles.canvas}
      data-drawing={drawing ? 'true' : undefined}
      data-region="annotation-canvas"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      onLostPointerCapture={onPointerEnd}
      onMouseDown={swallow}
      onMouseUp={swallow}
      onClick={swallow}
      onDoubleClick={swallow}
      onTouchStart={swallow}
      onTouchMove={swallow}
      onTouchEnd={swallow}
    />
  );
}
