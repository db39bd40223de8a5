// Files dragged over a chat view: an overlay while they are over it, and the dropped files for
// the composer. Enter and leave are counted, so moving over the view's children keeps the overlay.

import { useState, type DragEvent, type ReactNode } from 'react';

const carriesFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes('Files');

export function useFileDrop(enabled: boolean, overlay: ReactNode) {
  const [depth, setDepth] = useState(0);
  const [dropped, setDropped] = useState<{ files: readonly File[]; request: number } | null>(null);
  const handlers = enabled ? {
    onDragEnter: (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      setDepth((d) => d + 1);
    },
    onDragOver: (event: DragEvent) => {
      if (carriesFiles(event)) event.preventDefault();
    },
    onDragLeave: (event: DragEvent) => {
      if (carriesFiles(event)) setDepth((d) => Math.max(0, d - 1));
    },
    onDrop: (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      setDepth(0);
      const files = Array.from(event.dataTransfer.files).filter((f) => f.size > 0);
      if (files.length > 0) setDropped((d) => ({ files, request: (d?.request ?? 0) + 1 }));
    },
  } : {};
  return { handlers, overlay: enabled && depth > 0 ? overlay : null, dropped };
}
