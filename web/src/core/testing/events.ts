// What the feature tables of live events share: the members, the context a handler decides on,
// and the effects reduced to what a row compares.

import type { Effect, EventContext } from '../events/types';
import type { User } from '../records/user';

export const ME: User = { id: 'me', username: 'me', nickname: 'me', status: 'online', avatarColor: '#fff', role: 'user' };
export const BOB: User = { id: 'bob', username: 'bob', nickname: 'bobby', status: 'online', avatarColor: '#fff', role: 'user' };

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key}${JSON.stringify(values)}` : key);

export function eventContext(over: Partial<EventContext> = {}): EventContext {
  return {
    currentUser: ME, appActive: true, visibleChannelId: null, visibleDmUserId: null,
    mutedChannelIds: new Set(), mutedServerIds: new Set(), mutedDMUserIds: new Set(),
    now: '2026-01-01T00:00:00.000Z', t, ...over,
  };
}

/** Effects as `kind`, a notification with its tag, a re-read with what it reads. */
export function effectKinds<S>(effects: ReadonlyArray<Effect<S>>): string[] {
  return effects.map((e) => (e.kind === 'notify' ? `notify:${e.request.tag}` : e.kind === 'reread' ? `reread:${e.what}` : e.kind));
}
