import { describe, expect, it } from 'vitest';
import { createMuteController, LEGACY_MUTES_KEY, readLegacyMutes, type MuteScope, type MutedScopes } from './mutes';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
  };
}

interface Pending { scope: MuteScope; id: string; muted: boolean; resolve: () => void; reject: (e: Error) => void }

function setup(options: { served?: MutedScopes | Error; legacy?: string; refuse?: Set<string> } = {}) {
  const storage = memoryStorage(options.legacy === undefined ? {} : { [LEGACY_MUTES_KEY]: options.legacy });
  const toasts: string[] = [];
  const requests: Pending[] = [];
  const controller = createMuteController({
    storage,
    toast: (text, type) => toasts.push(`${type}:${text}`),
    t: (key) => key,
    service: {
      mutedScopes: async () => {
        if (options.served instanceof Error) throw options.served;
        return options.served ?? { channelIds: [], dmUserIds: [], serverIds: [] };
      },
      mute: (scope, id, muted) => new Promise<void>((resolve, reject) => {
        requests.push({ scope, id, muted, resolve, reject });
        if (options.refuse?.has(id)) reject(new Error('channel notification preference failed: channel not found'));
        else if (options.refuse) resolve();
      }),
    },
  });
  const sets = () => {
    const m = controller.get();
    return { channels: [...m.channelIds].sort(), dms: [...m.dmUserIds], servers: [...m.serverIds] };
  };
  return { controller, storage, toasts, requests, sets };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('mutes', () => {
  it('a mute applies at once, and "muted" is said only once the service took it', async () => {
    const { controller, toasts, requests } = setup();
    let changes = 0;
    controller.subscribe(() => changes++);
    const done = controller.toggle('channel', 'c1');
    expect(controller.isMuted('channel', 'c1')).toBe(true);
    expect(changes).toBe(1);
    expect(toasts).toEqual([]);
    expect(requests.map(({ scope, id, muted }) => [scope, id, muted])).toEqual([['channel', 'c1', true]]);
    requests[0]!.resolve();
    await done;
    expect(toasts).toEqual(['info:appLayout.notificationsMuted']);

    const again = controller.toggle('channel', 'c1');
    expect(controller.isMuted('channel', 'c1')).toBe(false);
    requests[1]!.resolve();
    await again;
    expect(toasts.at(-1)).toBe('info:appLayout.notificationsEnabled');
  });

  it.each<[MuteScope, 'channels' | 'dms' | 'servers']>([['channel', 'channels'], ['dm', 'dms'], ['server', 'servers']])(
    'a refused %s mute is put back and the failure shown, with no success before it',
    async (scope, field) => {
      const { controller, toasts, sets } = setup({ refuse: new Set(['x1']) });
      await controller.toggle(scope, 'x1');
      expect(sets()[field]).toEqual([]);
      expect(toasts).toEqual(['error:appLayout.notificationMuteFail']);
    },
  );

  it('a refusal puts back only what its own toggle changed', async () => {
    const { controller, requests, toasts } = setup();
    const first = controller.toggle('dm', 'bob');
    const second = controller.toggle('dm', 'bob');
    requests[0]!.reject(new Error('dm notification preference failed: '));
    requests[1]!.resolve();
    await Promise.all([first, second]);
    expect(controller.isMuted('dm', 'bob')).toBe(false);
    expect(toasts).toEqual(['error:appLayout.notificationMuteFail', 'info:appLayout.notificationsEnabled']);
  });

  it('start: the service\'s lists, joined by the older local list, which moves to the service', async () => {
    const { controller, storage, requests, sets } = setup({
      served: { channelIds: ['c1'], dmUserIds: ['bob'], serverIds: ['s1'] },
      legacy: JSON.stringify(['c1', 'c2', 'c3']),
    });
    const loaded = controller.load();
    await settle();
    expect(sets()).toEqual({ channels: ['c1', 'c2', 'c3'], dms: ['bob'], servers: ['s1'] });
    // c1 is already the service's; c2 and c3 are asked for.
    expect(requests.map((r) => r.id).sort()).toEqual(['c2', 'c3']);
    requests.find((r) => r.id === 'c2')!.resolve();
    requests.find((r) => r.id === 'c3')!.reject(new Error('offline'));
    await loaded;
    // Only what the service acknowledged leaves the older list.
    expect(JSON.parse(storage.data.get(LEGACY_MUTES_KEY)!)).toEqual(['c3']);
    expect(controller.isMuted('channel', 'c3')).toBe(true);
  });

  it('start: once every older mute is acknowledged the older key goes', async () => {
    const { controller, storage } = setup({ legacy: JSON.stringify(['c2']), refuse: new Set() });
    await controller.load();
    expect(storage.data.has(LEGACY_MUTES_KEY)).toBe(false);
  });

  it('start: lists the service cannot give count as empty', async () => {
    const { controller, sets } = setup({ served: new Error('muted notification scopes failed: '), legacy: JSON.stringify(['c9']), refuse: new Set() });
    await controller.load();
    expect(sets()).toEqual({ channels: ['c9'], dms: [], servers: [] });
  });

  it.each([['not JSON', '{oops'], ['not a list', '{"c1":true}'], ['odd entries', '["c1", 7, "", null]']])('an older list that is %s', (_name, raw) => {
    expect(readLegacyMutes(memoryStorage({ [LEGACY_MUTES_KEY]: raw }))).toEqual(raw.startsWith('[') ? ['c1'] : []);
  });
});
