// Marks where the root mounted a page, without a box of its own, so the page's layout is untouched
// and the chosen route can be read from the document whichever page implementation is mounted.
import { useLayoutEffect, type ReactNode } from 'react';

// Pages already marked in this document: each kind is marked once, so the timeline stays small
// however long the client runs.
const marked = new Set<string>();

export function RouteMark({ page, children }: { page: string; children?: ReactNode }) {
  // The first mount of each page, by the page's own clock ("page:LandingPage"): start-up is timed
  // to the moment a member's first screen is in place, in the desktop app and in a browser alike.
  useLayoutEffect(() => {
    if (marked.has(page)) return;
    marked.add(page);
    performance.mark?.(`page:${page}`);
  }, [page]);
  return (
    <div data-page={page} style={{ display: 'contents' }}>
      {children}
    </div>
  );
}
