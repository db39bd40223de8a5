// Tells the others what I am sending while it goes out: at once and every two seconds while a
// message of mine with files is still being sent (the composer's own busy moment ends as soon as
// the optimistic message exists, long before the upload does).

import { useEffect, useMemo, useRef } from 'react';
import type { Message } from '../../core/records/message';
import { outgoingActivity } from '../composer/rules';

export const ANNOUNCE_EVERY_MS = 2000;

export type SendingActivity = 'photo' | 'video' | 'document' | 'sticker';

/** What my messages still being sent carry: the newest one's kind, or null. */
export function sendingActivity(messages: readonly Message[], currentUserId: string): SendingActivity | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i]!;
    if (m.authorId !== currentUserId || m.status !== 'sending') continue;
    const files = m.localAttachmentFiles ?? (m.localAttachmentFile ? [m.localAttachmentFile] : []);
    if (files.length === 0) continue;
    // A recording says so through its own signal, not as a document.
    if (files.length === 1 && /^(voice-message|circle-)/u.test(files[0]!.name)) continue;
    return outgoingActivity(files);
  }
  return null;
}

export function useActivityAnnouncements(kind: SendingActivity | null, onActivity: ((kind: SendingActivity) => void) | undefined): void {
  const latest = useRef(onActivity);
  latest.current = onActivity;
  useEffect(() => {
    if (!kind) return undefined;
    latest.current?.(kind);
    const timer = setInterval(() => latest.current?.(kind), ANNOUNCE_EVERY_MS);
    return () => clearInterval(timer);
  }, [kind]);
}

export function useSendingActivity(messages: readonly Message[], currentUserId: string): SendingActivity | null {
  return useMemo(() => sendingActivity(messages, currentUserId), [messages, currentUserId]);
}
