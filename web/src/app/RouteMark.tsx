// Marks where the root mounted a page, without a box of its own, so the page's layout is untouched
// and the chosen route can be read from the document whichever page implementation is mounted.
import type { ReactNode } from 'react';

export function RouteMark({ page, children }: { page: string; children?: ReactNode }) {
  return (
    <div data-page={page} style={{ display: 'contents' }}>
      {children}
    </div>
  );
}
