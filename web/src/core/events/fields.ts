// Small readers for event fields: a field of the wrong type counts as missing.
import { isObject } from '../records/fields';
import type { Envelope } from './types';

export const text = (e: Envelope, key: string): string => (typeof e[key] === 'string' ? (e[key] as string) : '');
export const obj = (e: Envelope, key: string): Envelope | null => (isObject(e[key]) ? (e[key] as Envelope) : null);

/** The other participant of a direct conversation event. */
export function otherParticipant(e: Envelope, currentUserId: string, fallback = ''): string {
  const participants = Array.isArray(e.participants) ? e.participants.filter((p): p is string => typeof p === 'string') : [];
  return participants.find((p) => p !== currentUserId) ?? fallback;
}
