// Where a notification (or a link carrying one in its hash) leads inside the app. Only addresses
// of the app's own origin are followed: a notification must never take the member elsewhere.

export type NotificationTarget =
  | { kind: 'call'; channelId: string }
  | { kind: 'friendRequests' }
  | { kind: 'dm'; userId: string; messageId?: string }
  | { kind: 'channel'; channelId: string; messageId?: string; discussionId?: string };

const HASH_KEY = 'quorvaleNotificationTarget=';
const TARGET_PARAMS = ['call', 'dm', 'channel', 'friends', 'discussion', 'message'];

/** Same origin; for opaque origins ("null") the scheme, host and port must match instead. */
export function sameAppOrigin(url: URL, current: URL): boolean {
  if (url.origin !== 'null' && current.origin !== 'null') return url.origin === current.origin;
  return url.protocol === current.protocol && url.host === current.host && url.port === current.port;
}

function resolve(raw: string, current: URL): URL | null {
  try {
    const url = new URL(raw, current);
    return sameAppOrigin(url, current) ? url : null;
  } catch {
    return null;
  }
}

function targetOfQuery(url: URL): NotificationTarget | null {
  const q = url.searchParams;
  const message = q.get('message') || undefined;
  const call = q.get('call');
  if (call) return { kind: 'call', channelId: call };
  if (q.get('friends') === 'requests') return { kind: 'friendRequests' };
  const dm = q.get('dm');
  if (dm) return message ? { kind: 'dm', userId: dm, messageId: message } : { kind: 'dm', userId: dm };
  const channel = q.get('channel');
  if (channel) {
    const target: NotificationTarget = { kind: 'channel', channelId: channel };
    if (message) target.messageId = message;
    const discussion = q.get('discussion');
    if (discussion) target.discussionId = discussion;
    return target;
  }
  return null;
}

/** The target named by a URL (its hash target first), or null for other URLs and foreign origins. */
export function parseNotificationTarget(raw: string, currentHref: string): NotificationTarget | null {
  let current: URL;
  try {
    current = new URL(currentHref);
  } catch {
    return null;
  }
  const url = resolve(raw, current);
  if (!url) return null;
  if (url.hash.startsWith(`#${HASH_KEY}`)) {
    let inner: string;
    try {
      inner = decodeURIComponent(url.hash.slice(1 + HASH_KEY.length));
    } catch {
      return null;
    }
    const innerUrl = resolve(inner, current);
    return innerUrl ? targetOfQuery(innerUrl) : null;
  }
  return targetOfQuery(url);
}

/** The current address without the target's parameters and hash. */
export function withoutTarget(href: string): string {
  const url = new URL(href);
  for (const name of TARGET_PARAMS) url.searchParams.delete(name);
  if (url.hash.startsWith(`#${HASH_KEY}`)) url.hash = '';
  const search = url.searchParams.toString();
  return `${url.pathname}${search ? `?${search}` : ''}${url.hash}`;
}
