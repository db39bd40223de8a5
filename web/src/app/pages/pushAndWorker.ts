// Stand-ins for the service worker and web push features until they land: registering does
// nothing, and there is never a subscription to drop.

export function registerServiceWorker(): Promise<void> {
  return Promise.resolve();
}

export function dropPushSubscription(): Promise<void> {
  return Promise.resolve();
}
