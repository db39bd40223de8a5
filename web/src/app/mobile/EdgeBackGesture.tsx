// The root of the mobile view: a swipe from the left edge runs the back action. The touch is taken
// from the page once it starts in the edge strip, so the timeline does not scroll or swipe under it.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { EDGE_BACK_EXEMPT, edgeBackDone, edgeBackStarts, edgeBackStep, type EdgeBackPhase } from './edgeBack';

export interface EdgeBackGestureProps {
  children: ReactNode;
  /** The current mobile screen, marked on the root; none on the desktop layout. */
  screen?: string | undefined;
  /** The overlay over the current screen ("none" when nothing lies over it); none on the desktop layout. */
  overlay?: string | undefined;
  /** A call's bar shows over the screens. */
  voicebar?: boolean;
  onBack: (() => void) | null;
  className?: string;
}

interface Track {
  id: number;
  x: number;
  y: number;
  phase: EdgeBackPhase;
}

export function EdgeBackGesture({ children, screen, overlay, voicebar = false, onBack, className }: EdgeBackGestureProps) {
  const root = useRef<HTMLDivElement | null>(null);
  const back = useRef(onBack);
  back.current = onBack;
  const [active, setActive] = useState(false);

  useEffect(() => {
    const element = root.current;
    if (!element) return undefined;
    let track: Track | null = null;
    const take = (event: TouchEvent) => {
      if (event.cancelable) event.preventDefault();
      event.stopPropagation();
    };
    const stop = () => {
      track = null;
      setActive(false);
    };
    const start = (event: TouchEvent) => {
      track = null;
      const touch = event.touches[0];
      if (!back.current || event.touches.length !== 1 || !touch) return;
      const target = event.target instanceof Element ? event.target : null;
      if (!edgeBackStarts(touch.clientX) || target?.closest(EDGE_BACK_EXEMPT)) return;
      track = { id: touch.identifier, x: touch.clientX, y: touch.clientY, phase: 'tracking' };
      take(event);
    };
    const find = (list: TouchList, id: number) => Array.from(list).find((t) => t.identifier === id);
    const move = (event: TouchEvent) => {
      if (!track) return;
      const touch = find(event.touches, track.id);
      if (!touch) return;
      const wasActive = track.phase === 'active';
      track.phase = edgeBackStep(track.phase, touch.clientX - track.x, touch.clientY - track.y);
      if (track.phase === 'ended') {
        stop();
        return;
      }
      if (track.phase === 'active') {
        if (!wasActive) setActive(true);
        take(event);
      }
    };
    const end = (event: TouchEvent) => {
      if (!track) return;
      const touch = find(event.changedTouches, track.id);
      const done = touch ? edgeBackDone(track.phase, touch.clientX - track.x, touch.clientY - track.y) : false;
      if (track.phase === 'active') take(event);
      stop();
      if (done) back.current?.();
    };
    element.addEventListener('touchstart', start, { passive: false });
    element.addEventListener('touchmove', move, { passive: false });
    element.addEventListener('touchend', end, { passive: false });
    element.addEventListener('touchcancel', stop);
    return () => {
      element.removeEventListener('touchstart', start);
      element.removeEventListener('touchmove', move);
      element.removeEventListener('touchend', end);
      element.removeEventListener('touchcancel', stop);
    };
  }, []);

  return (
    <div ref={root} className={className} data-mobile-screen={screen} data-mobile-overlay={overlay} data-mobile-voicebar={voicebar ? 'true' : undefined} data-edge-back-active={active ? 'true' : undefined}>
      {children}
    </div>
  );
}
