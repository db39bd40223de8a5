// What the user is focused on, for the desktop title bar.

export type FocusStatusKind = 'idle' | 'text' | 'dm' | 'voice';

export interface FocusStatus {
  kind: FocusStatusKind;
  label: string;
  context?: string;
}

type Listener = (status: FocusStatus) => void;

let current: FocusStatus = { kind: 'idle', label: '' };
const listeners = new Set<Listener>();

export function getFocusStatus(): FocusStatus {
  return current;
}

export function setFocusStatus(next: FocusStatus): void {
  if (next.kind === current.kind && next.label === current.label && next.context === current.context) return;
  current = { ...next };
  for (const listener of [...listeners]) listener(current);
}

export function subscribeFocusStatus(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
