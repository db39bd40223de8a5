// Whether a view is close enough to the viewport to load ("near") or to warm its signed links
// ("warm"). Both stay true once reached. The timeline may know this already from its own
// virtualiser and pass it as `virtualVisibility`, which then replaces the observation.

import { useEffect, useState, type RefObject } from 'react';

export interface VirtualVisibility {
  near: boolean;
  warm: boolean;
  autoplay: boolean;
  playback: boolean;
}

export interface VisibilityOptions {
  scrollRootRef?: RefObject<HTMLElement | null>;
  attachmentRootMargin?: string;
  cdnWarmupRootMargin?: string;
  virtualVisibility?: VirtualVisibility;
}

export function useAttachmentVisibility(elementRef: RefObject<Element | null>, options: VisibilityOptions): { near: boolean; warm: boolean } {
  const observing = !options.virtualVisibility && typeof IntersectionObserver !== 'undefined';
  const [seen, setSeen] = useState({ near: !observing, warm: !observing });
  const { scrollRootRef, attachmentRootMargin = '520px 0px', cdnWarmupRootMargin = '1100px 0px' } = options;

  useEffect(() => {
    if (!observing) return;
    const element = elementRef.current;
    if (!element) return;
    const root = scrollRootRef?.current ?? null;
    const watch = (margin: string, key: 'near' | 'warm') => {
      const observer = new IntersectionObserver((entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        setSeen((held) => (held[key] ? held : { ...held, [key]: true, ...(key === 'near' ? { warm: true } : {}) }));
        observer.disconnect();
      }, { root, rootMargin: margin });
      observer.observe(element);
      return observer;
    };
    const near = watch(attachmentRootMargin, 'near');
    const warm = watch(cdnWarmupRootMargin, 'warm');
    return () => {
      near.disconnect();
      warm.disconnect();
    };
  }, [observing, elementRef, scrollRootRef, attachmentRootMargin, cdnWarmupRootMargin]);

  const virtual = options.virtualVisibility;
  // Once reached, stays reached: the virtualiser's flags may drop again as rows scroll past.
  const [reached, setReached] = useState({ near: false, warm: false });
  const near = !!virtual?.near || reached.near;
  const warm = !!virtual?.warm || !!virtual?.near || reached.warm;
  useEffect(() => {
    if (virtual && (near !== reached.near || warm !== reached.warm)) setReached({ near, warm });
  }, [virtual, near, warm, reached]);
  if (virtual) return { near, warm };
  return seen;
}
