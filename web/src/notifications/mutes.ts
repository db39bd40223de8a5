// The member's muted channels, servers and conversations. The service keeps them; the page holds
// a copy that the registry reads on every event. A toggle applies at once, so no notification
// slips through while the service is asked, but the member is told "muted" only once the service
// has taken it; a refusal puts the membership back and says so.

import type { Mutes } from './decision';

export type MuteScope = 'channel' | 'dm' | 'server';

export interface MutedScopes {
  channelIds: string[];
  dmUserIds: string[];
  serverIds: string[];
}

export interface MuteService {
  mutedScopes(): Promise<MutedScopes>;
  mute(scope: MuteScope, id: string, muted: boolean): Promise<unknown>;
}

export interface MuteOptions {
  service: MuteService;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  toast: (text: string, type: 'info' | 'error') => void;
  t: (key: string) => string;
}

export interface MuteController {
  get(): Mutes;
  subscribe(listener: () => void): () => void;
  isMuted(scope: MuteScope, id: string): boolean;
  /** Reads the service's lists and moves the older local list there. */
  load(): Promise<void>;
  toggle(scope: MuteScope, id: string): Promise<void>;
}

/** The older list of muted channels this browser kept before the service did. */
export const LEGACY_MUTES_KEY = 'mutedChannels';

export const NO_MUTES: Mutes = { channelIds: new Set(), dmUserIds: new Set(), serverIds: new Set() };

const FIELD: Record<MuteScope, keyof Mutes> = { channel: 'channelIds', dm: 'dmUserIds', server: 'serverIds' };

/** The older local list; anything unreadable counts as empty. */
export function readLegacyMutes(storage: MuteOptions['storage']): string[] {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(LEGACY_MUTES_KEY) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === 'string' && id !== '') : [];
  } catch {
    return [];
  }
}

function withMembership(mutes: Mutes, scope: MuteScope, id: string, muted: boolean): Mutes {
  const field = FIELD[scope];
  if (mutes[field].has(id) === muted) return mutes;
  const next = new Set(mutes[field]);
  if (muted) next.add(id);
  else next.delete(id);
  return { ...mutes, [field]: next };
}

export function createMuteController({ service, storage, toast, t }: MuteOptions): MuteController {
  let mutes = NO_MUTES;
  const listeners = new Set<() => void>();
  const set = (next: Mutes) => {
    if (next === mutes) return;
    mutes = next;
    for (const listener of listeners) listener();
  };

  // An id leaves the older list only once the service holds it: a failed request keeps it there
  // for the next start.
  const forgetLegacy = (id: string) => {
    const left = readLegacyMutes(storage).filter((x) => x !== id);
    try {
      if (left.length) storage?.setItem(LEGACY_MUTES_KEY, JSON.stringify(left));
      else storage?.removeItem(LEGACY_MUTES_KEY);
    } catch {
      // Storage that cannot be written keeps the id; the next start moves it again.
    }
  };

  return {
    get: () => mutes,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    isMuted: (scope, id) => mutes[FIELD[scope]].has(id),
    async load() {
      const legacy = readLegacyMutes(storage);
      let served: MutedScopes = { channelIds: [], dmUserIds: [], serverIds: [] };
      try {
        served = await service.mutedScopes();
      } catch {
        // A list that cannot be read counts as empty; the older list still applies.
      }
      // Toggles made while the lists were read stay as the member left them.
      const touched = mutes;
      set({
        channelIds: new Set([...served.channelIds, ...legacy, ...touched.channelIds]),
        dmUserIds: new Set([...served.dmUserIds, ...touched.dmUserIds]),
        serverIds: new Set([...served.serverIds, ...touched.serverIds]),
      });
      const known = new Set(served.channelIds);
      await Promise.all(legacy.map(async (id) => {
        try {
          if (!known.has(id)) await service.mute('channel', id, true);
          forgetLegacy(id);
        } catch {
          // Kept in the older list; the mute still applies in this page.
        }
      }));
    },
    async toggle(scope, id) {
      const muted = !mutes[FIELD[scope]].has(id);
      set(withMembership(mutes, scope, id, muted));
      try {
        await service.mute(scope, id, muted);
      } catch {
        // Put back only what this toggle changed: a later toggle of the same id stands.
        if (mutes[FIELD[scope]].has(id) === muted) set(withMembership(mutes, scope, id, !muted));
        toast(t('appLayout.notificationMuteFail'), 'error');
        return;
      }
      toast(t(muted ? 'appLayout.notificationsMuted' : 'appLayout.notificationsEnabled'), 'info');
    },
  };
}
