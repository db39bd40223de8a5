// The quiet clock of the island and the dock: the last moment something happened in the call,
// renewed while anyone speaks or shares, and a clock that advances every 5 s to notice silence.

import { useEffect, useRef, useState } from 'react';
import { QUIET_AFTER_MS } from './statusRules';

export function useQuiet(active: boolean, resetKey: string): boolean {
  const [last, setLast] = useState(() => Date.now());
  const [now, setNow] = useState(() => Date.now());
  const activeNow = useRef(active);
  activeNow.current = active;
  useEffect(() => {
    const at = Date.now();
    setLast(at);
    setNow(at);
  }, [active, resetKey]);
  useEffect(() => {
    const timer = window.setInterval(() => {
      const at = Date.now();
      if (activeNow.current) setLast(at);
      setNow(at);
    }, 5000);
    return () => window.clearInterval(timer);
  }, []);
  return !active && now - last >= QUIET_AFTER_MS;
}

/** True for `ms` after `on` turns off (the waking animation after sleep). */
export function useAfterglow(on: boolean, ms: number): boolean {
  const [glow, setGlow] = useState(false);
  const was = useRef(on);
  useEffect(() => {
    if (was.current && !on) {
      setGlow(true);
      const timer = window.setTimeout(() => setGlow(false), ms);
      was.current = on;
      return () => window.clearTimeout(timer);
    }
    was.current = on;
    return undefined;
  }, [on, ms]);
  return glow;
}

/** The width of an element, null until measured. */
export function useWidth<T extends HTMLElement>(): [React.RefObject<T | null>, number | null] {
  const ref = useRef<T | null>(null);
  const [width, setWidth] = useState<number | null>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(() => setWidth(el.getBoundingClientRect().width));
    observer.observe(el);
    setWidth(el.getBoundingClientRect().width);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

/** True for `ms` after a new message from someone else arrives (not for the one there at first). */
export function useMessageNotice(latestMessageId: string | null, fromOther: boolean, ms: number): boolean {
  const [notice, setNotice] = useState(false);
  const seen = useRef(latestMessageId);
  useEffect(() => {
    if (latestMessageId === seen.current) return undefined;
    seen.current = latestMessageId;
    if (!latestMessageId || !fromOther) return undefined;
    setNotice(true);
    const timer = window.setTimeout(() => setNotice(false), ms);
    return () => window.clearTimeout(timer);
  }, [latestMessageId, fromOther, ms]);
  return notice;
}
