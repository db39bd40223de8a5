import { useEffect, useState, type RefObject } from 'react';
import { roundPreviewAllowed, roundPreviews } from './roundPreview';

function allowedHere(): boolean {
  const connection = (navigator as Navigator & { connection?: { saveData?: boolean; effectiveType?: string } }).connection;
  const reducedMotion = typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
  return roundPreviewAllowed({ saveData: connection?.saveData === true, connectionType: connection?.effectiveType ?? '', reducedMotion });
}

/** Whether this round video is the page's one to show its preview clip. */
export function useRoundPreviewWinner(elementRef: RefObject<Element | null>, hasClip: boolean, scrollRootRef?: RefObject<HTMLElement | null>, rootMargin = '0px'): boolean {
  const [winner, setWinner] = useState(false);
  useEffect(() => {
    const element = elementRef.current;
    if (!hasClip || !element || typeof IntersectionObserver === 'undefined' || !allowedHere()) return;
    const entry = roundPreviews.register();
    const unsubscribe = roundPreviews.subscribe((id) => setWinner(id === entry.id));
    const observer = new IntersectionObserver((entries) => {
      for (const e of entries) entry.update(e.isIntersecting ? e.intersectionRatio : 0);
    }, { root: scrollRootRef?.current ?? null, rootMargin, threshold: [0, 0.55, 1] });
    observer.observe(element);
    return () => {
      observer.disconnect();
      unsubscribe();
      entry.release();
      setWinner(false);
    };
  }, [elementRef, hasClip, scrollRootRef, rootMargin]);
  return winner;
}
