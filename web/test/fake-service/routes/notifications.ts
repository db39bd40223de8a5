// Push subscriptions and muted channels, conversations and servers, and the public user count.

import { mutedScopes, setMute, type MuteScope } from '../domain/notifications';
import { answerRefusal, bodyOf, fail, isRefusal, json, type MemberHandler, type Router } from '../router';

// A fixed P-256 public key in the form push services hand out; the fake never sends a push.
const PUBLIC_KEY = 'BEl62iUYgUivxIkv69yViEuiBIa-Ib9-SkvMeAtA3LFgDzkrxZJjSgSnfckjBJuBkr3qBUYIHBQFLXYp5Nksh8U';

export function notificationRoutes(router: Router): void {
  router.add('GET', '/notifications/public-key', () => json(200, { enabled: true, publicKey: PUBLIC_KEY }));
  router.signedIn('POST', '/notifications/subscriptions', (r, user) => {
    const endpoint = bodyOf(r).endpoint;
    if (typeof endpoint !== 'string' || !endpoint) return fail(400, 'invalid body');
    r.store.pushSubscriptions.set(endpoint, { userId: user.id, body: r.body });
    return json(201, { ok: true });
  });
  router.signedIn('DELETE', '/notifications/subscriptions', (r) => {
    const endpoint = bodyOf(r).endpoint;
    if (typeof endpoint === 'string') r.store.pushSubscriptions.delete(endpoint);
    return json(200, { ok: true });
  });
  router.signedIn('GET', '/notifications/channels/muted', (r, user) => json(200, mutedScopes(r.store, user.id)));
  const mute = (scope: MuteScope): MemberHandler => (r, user) => {
    const muted = bodyOf(r).muted;
    if (typeof muted !== 'boolean') return fail(400, 'invalid body');
    const done = setMute(r.store, user.id, scope, r.params.id!, muted);
    return isRefusal(done) ? answerRefusal(done) : json(200, { ok: true });
  };
  router.signedIn('PUT', '/notifications/channels/:id/mute', mute('channels'));
  router.signedIn('PUT', '/notifications/dms/:id/mute', mute('dms'));
  router.signedIn('PUT', '/notifications/servers/:id/mute', mute('servers'));

  router.add('GET', '/public-stats', (r) => json(200, { displayUserCount: r.store.displayUserCount }));
}
