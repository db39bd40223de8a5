import { fail, json, type ApiRequest, type Router } from '../router';
import { signedIn } from './people';

type Body = Record<string, unknown>;
const body = (r: ApiRequest): Body => (typeof r.body === 'object' && r.body !== null ? (r.body as Body) : {});

// A fixed P-256 public key in the form push services hand out; the fake never sends a push.
const PUBLIC_KEY = 'BEl62iUYgUivxIkv69yViEuiBIa-Ib9-SkvMeAtA3LFgDzkrxZJjSgSnfckjBJuBkr3qBUYIHBQFLXYp5Nksh8U';

export function notificationRoutes(router: Router): void {
  router.add('GET', '/notifications/public-key', () => json(200, { enabled: true, publicKey: PUBLIC_KEY }));
  router.add('POST', '/notifications/subscriptions', signedIn((r, user) => {
    const endpoint = body(r).endpoint;
    if (typeof endpoint !== 'string' || !endpoint) return fail(400, 'invalid body');
    r.store.pushSubscriptions.set(endpoint, { userId: user.id, body: r.body });
    return json(201, { ok: true });
  }));
  router.add('DELETE', '/notifications/subscriptions', signedIn((r) => {
    const endpoint = body(r).endpoint;
    if (typeof endpoint === 'string') r.store.pushSubscriptions.delete(endpoint);
    return json(200, { ok: true });
  }));
  router.add('GET', '/notifications/channels/muted', signedIn((r, user) => {
    const mine = (set: Set<string>) => [...set].filter((k) => k.startsWith(`${user.id}:`)).map((k) => k.slice(user.id.length + 1));
    return json(200, { channelIds: mine(r.store.mutes.channels), dmUserIds: mine(r.store.mutes.dms), serverIds: mine(r.store.mutes.servers) });
  }));
  const mute = (scope: 'channels' | 'dms' | 'servers') => signedIn((r, user) => {
    const muted = body(r).muted;
    if (typeof muted !== 'boolean') return fail(400, 'invalid body');
    const key = `${user.id}:${r.params.id!}`;
    if (muted) r.store.mutes[scope].add(key);
    else r.store.mutes[scope].delete(key);
    return json(200, { ok: true });
  });
  router.add('PUT', '/notifications/channels/:id/mute', mute('channels'));
  router.add('PUT', '/notifications/dms/:id/mute', mute('dms'));
  router.add('PUT', '/notifications/servers/:id/mute', mute('servers'));

  router.add('GET', '/public-stats', (r) => json(200, { displayUserCount: r.store.displayUserCount }));
}
