// What the people features make of typed text: the find query, the code of a pasted invite and
// the member's own friend-invite link.

/** The find field takes at most this many characters. */
export const PEOPLE_QUERY_MAX = 64;

export type PeopleQuery = { kind: 'short' } | { kind: 'search'; q: string };

/**
 * The query the find tab sends. The text is trimmed; one leading "@" (a handle) does not count
 * towards the two characters a search needs, and it stays in the request, where the service reads
 * it as "nicknames only".
 */
export function peopleQuery(raw: string): PeopleQuery {
  const q = raw.trim().slice(0, PEOPLE_QUERY_MAX);
  const bare = q.startsWith('@') ? q.slice(1).trim() : q;
  return bare.length < 2 ? { kind: 'short' } : { kind: 'search', q };
}

const INVITE_CODE = /\/invite\/([A-Za-z0-9_-]+)/u;

/** The code of a pasted invite: what follows "/invite/" in a link, else the trimmed text. */
export function inviteCodeOf(text: string): string {
  return INVITE_CODE.exec(text)?.[1] ?? text.trim();
}

/** Where joining with a pasted invite goes; null when nothing was pasted. */
export function invitePathOf(text: string): string | null {
  const code = inviteCodeOf(text);
  return code ? `/invite/${encodeURIComponent(code)}` : null;
}

/**
 * The member's friend-invite link. The token is one path segment whatever the service sent, and a
 * missing token gives no link at all (never a bare ".../friend/").
 */
export function friendInviteLink(origin: string, token: string | null | undefined): string | null {
  if (!token || token === '.' || token === '..') return null;
  return `${origin}/friend/${encodeURIComponent(token)}`;
}
