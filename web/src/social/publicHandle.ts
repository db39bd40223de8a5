// Public handles: a user's @nickname and a server's username, the app paths built from them
// ("/@anna", "/s/club/c/42") and the rules a typed nickname must follow.

export interface HandleUser {
  id?: string | null;
  nickname?: string | null;
  username?: string | null;
}

export interface HandleServer {
  id?: string | null;
  username?: string | null;
}

export type HandleProblem = 'required' | 'length' | 'characters' | 'dot-edge';

export type AppPath =
  | { view: 'dm'; nickname: string }
  | { view: 'server'; serverUsername: string; channelId?: string };

const USER_PATH_HANDLE = /^[A-Za-z0-9_]{3,32}$/u;
const SERVER_PATH_HANDLE = /^[a-z0-9_]{3,32}$/u;
const NICKNAME_CHARACTERS = /^[A-Za-z0-9_.]+$/u;

function stripAt(text: string): string {
  return text.trim().replace(/^@+/u, '');
}

export function normalizeHandle(text: string): string {
  return stripAt(text).toLowerCase();
}

/** Null when the typed nickname is acceptable, else what is wrong with it. */
export function validateHandle(text: string): HandleProblem | null {
  const handle = normalizeHandle(text);
  if (handle === '') return 'required';
  if (handle.length < 3 || handle.length > 32) return 'length';
  if (!NICKNAME_CHARACTERS.test(handle)) return 'characters';
  if (handle.startsWith('.') || handle.endsWith('.')) return 'dot-edge';
  return null;
}

/** The first identifier of the user that can stand in a path; empty when none can. */
export function userHandle(user: HandleUser): string {
  for (const value of [user.nickname, user.username, user.id]) {
    if (typeof value !== 'string') continue;
    const candidate = value.trim().replace(/^@/u, '');
    if (USER_PATH_HANDLE.test(candidate)) return candidate.toLowerCase();
  }
  return '';
}

/** The one form of a server's handle: 3 to 32 lower-case latin letters, digits and "_". */
export function isServerHandle(text: string): boolean {
  return SERVER_PATH_HANDLE.test(text);
}

export function serverHandle(server: HandleServer): string {
  const raw = server.username || server.id;
  if (typeof raw !== 'string') return '';
  const candidate = raw.trim().replace(/^@/u, '').toLowerCase();
  return SERVER_PATH_HANDLE.test(candidate) ? candidate : '';
}

export function userLink(user: HandleUser): string {
  const handle = userHandle(user);
  if (handle) return `/@${encodeURIComponent(handle)}`;
  if (user.id) return `/?dm=${encodeURIComponent(user.id)}`;
  return '/';
}

export function serverLink(server: HandleServer, channelId?: string | null): string {
  const handle = serverHandle(server);
  if (!handle) return '/';
  const channel = channelId ? `/c/${encodeURIComponent(channelId)}` : '';
  return `/s/${encodeURIComponent(handle)}${channel}`;
}

function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return '';
  }
}

export function parseAppPath(path: string): AppPath | null {
  const segments = path
    .split('/')
    .filter((s) => s !== '')
    .map(decodeSegment);
  const [first, second, third, fourth] = segments;
  if (segments.length === 1 && first?.startsWith('@')) {
    const nickname = first.slice(1).trim();
    return USER_PATH_HANDLE.test(nickname) ? { view: 'dm', nickname: nickname.toLowerCase() } : null;
  }
  if (first === 's' && second !== undefined) {
    const serverUsername = second.trim().toLowerCase();
    if (!SERVER_PATH_HANDLE.test(serverUsername)) return null;
    return third === 'c' && fourth ? { view: 'server', serverUsername, channelId: fourth } : { view: 'server', serverUsername };
  }
  return null;
}

export function isAppPath(path: string): boolean {
  return parseAppPath(path) !== null;
}
