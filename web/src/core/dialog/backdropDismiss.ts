// A dialog's backdrop closes it only when the press and the release both land on the backdrop
// itself: a text selection dragged out of a field ends on the backdrop, and must not close the
// dialog and lose what was typed.

import { useMemo, useRef, type PointerEvent } from 'react';

export interface BackdropHandlers {
  onPointerDown: (event: PointerEvent<HTMLElement>) => void;
  onPointerUp: (event: PointerEvent<HTMLElement>) => void;
  onPointerCancel: () => void;
}

/**
 * The same handlers without a hook, for dialogs that close from an inline expression: the press is
 * remembered on the backdrop element itself.
 */
export function backdropHandlers(onClose: () => void): BackdropHandlers {
  return {
    onPointerDown: (event) => {
      if (event.target === event.currentTarget) event.currentTarget.dataset.backdropPressed = 'true';
      else delete event.currentTarget.dataset.backdropPressed;
    },
    onPointerUp: (event) => {
      const both = event.currentTarget.dataset.backdropPressed === 'true' && event.target === event.currentTarget;
      delete event.currentTarget.dataset.backdropPressed;
      if (both) onClose();
    },
    onPointerCancel: () => undefined,
  };
}

/** Handlers for the backdrop element; `onClose` runs on a press and release both on it. */
export function useBackdropDismiss(onClose: () => void): BackdropHandlers {
  const pressed = useRef(false);
  const close = useRef(onClose);
  close.current = onClose;
  return useMemo(() => ({
    onPointerDown: (event) => {
      pressed.current = event.target === event.currentTarget;
    },
    onPointerUp: (event) => {
      const both = pressed.current && event.target === event.currentTarget;
      pressed.current = false;
      if (both) close.current();
    },
    onPointerCancel: () => {
      pressed.current = false;
    },
  }), []);
}
