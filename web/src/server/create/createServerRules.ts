// What the create-server dialog derives from what is typed: the address that follows the name, the
// address rule, the preview's initials, which roles may be handed to invited friends, and whom a
// search may still bring in.

import { isSystemRoleName } from '../../core/records/server';
import { isServerHandle } from '../../social/publicHandle';

export const SERVER_COLORS = ['#A78BFA', '#8B7BFF', '#DCC7F3', '#7DA0D6', '#A3D65F', '#BCE08C', '#FB7185'] as const;
export const DEFAULT_SERVER_COLOR = SERVER_COLORS[0];
export const NAME_LIMIT = 100;
const HANDLE_LIMIT = 32;

// The address is the server's handle in its links ("/s/<handle>"), which only takes latin letters,
// digits and "_": a "." the name carries becomes "_" like any other character, so the address a
// name gives is always one a link can be made of.
const NOT_HANDLE = /[^a-z0-9_]+/gu;
const EDGE_UNDERSCORES = /^_+|_+$/gu;

/** The address that follows the name until the member types one; empty when nothing latin is left. */
export function addressFromName(name: string): string {
  const joined = name.toLowerCase().replace(NOT_HANDLE, '_').replace(EDGE_UNDERSCORES, '');
  return joined.slice(0, HANDLE_LIMIT).replace(EDGE_UNDERSCORES, '');
}

/** The address field as typed: lower case, without leading "@", at most 32 characters. */
export function typedAddress(text: string): string {
  return text.toLowerCase().replace(/^@+/u, '').slice(0, HANDLE_LIMIT);
}

/** The address as it is checked and sent: trimmed, without leading "@", lower case. */
export function normaliseAddress(text: string): string {
  return text.trim().replace(/^@+/u, '').toLowerCase();
}

export function isValidAddress(text: string): boolean {
  return isServerHandle(normaliseAddress(text));
}

/** The preview's two letters: of the first two words, else the first two characters. */
export function previewInitials(name: string): string {
  const trimmed = name.trim();
  if (trimmed === '') return 'QY';
  const words = trimmed.split(/[\s_-]+/u).filter(Boolean);
  if (words.length >= 2) return [...words[0]!][0]!.toUpperCase() + [...words[1]!][0]!.toUpperCase();
  return [...trimmed].slice(0, 2).join('').toUpperCase();
}

// Beside the service's own two, the names of the default roles other servers come with: none of
// them is a role a friend is invited into.
const DEFAULT_ROLE_NAMES = new Set(['guest', '@everyone', 'приглашенные', 'приглашённые', 'гости']);

function isBuiltInRole(name: string): boolean {
  return isSystemRoleName(name) || DEFAULT_ROLE_NAMES.has(name.trim().toLowerCase());
}

export interface RoleChoice {
  id: string;
  name: string;
  position?: number;
}

/** The roles a friend may be invited with: the server's own, in their order. */
export function invitableRoles<R extends RoleChoice>(roles: readonly R[]): R[] {
  return roles
    .filter((r) => !isBuiltInRole(r.name))
    .map((r, i) => ({ r, i }))
    .sort((a, b) => (a.r.position ?? 0) - (b.r.position ?? 0) || a.i - b.i)
    .map(({ r }) => r);
}

export interface FriendLike {
  id: string;
  username?: string;
  nickname?: string;
  email?: string;
}

/** Friends whose username, nickname or e-mail contains the query. */
export function friendsMatching<F extends FriendLike>(friends: readonly F[], query: string): F[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [...friends];
  return friends.filter((f) => [f.username, f.nickname, f.email].some((v) => typeof v === 'string' && v.toLowerCase().includes(q)));
}

/** What the service is asked for people: the query after one leading "@", once it has 2 characters. */
export function peopleQuery(query: string): string | null {
  const q = query.trim().replace(/^@/u, '');
  return q.length >= 2 ? q : null;
}

/** The body of the invitation: `roles` only when some friend was given one. */
export function invitationBody(selection: ReadonlyMap<string, string>): { userIds: string[]; roles?: Record<string, string> } {
  const userIds = [...selection.keys()];
  const roles = Object.fromEntries([...selection].filter(([, role]) => role !== ''));
  return Object.keys(roles).length > 0 ? { userIds, roles } : { userIds };
}
