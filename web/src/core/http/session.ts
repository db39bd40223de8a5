import { invoke } from '../shell';
import { isUserRecord, normaliseUser, type User } from '../records/user';
import { ServiceError } from './errors';
import { fetchWithTimeout, withRetry } from './fetch';
import { apiBase, isDesktopMode, serviceOrigin } from './origin';
import { translate } from './translate';

// In the desktop app the session is a bearer token. It is a secret: the shell keeps it in the
// system's secret store (or, where none runs, in its memory for this run), the page reads it once
// at boot and holds it in memory. It is never written to web storage, which lies on disk in clear.

let token: string | null = null;
// Bumped by every store and clear, so a boot read that answers late cannot bring back a token.
let changes = 0;
// Native writes go one after another, so a clear can never be overtaken by an earlier store.
let persisting: Promise<void> = Promise.resolve();

function persist(command: string, args?: Record<string, unknown>): Promise<void> {
  persisting = persisting.then(() => invoke(command, args).then(
    () => undefined,
    // The copy in memory still serves this run; the next start simply asks for a sign-in.
    () => undefined,
  ));
  return persisting;
}

/** Reads the token the shell kept from an earlier run. Boot calls this once, before any request. */
export async function loadAuthToken(): Promise<void> {
  if (!isDesktopMode()) return;
  const before = changes;
  try {
    const stored = await invoke<unknown>('read_auth_token');
    if (changes === before && typeof stored === 'string' && stored !== '') token = stored;
  } catch {
    // Without a readable store the user signs in again.
  }
}

export function readAuthToken(): string | null {
  return isDesktopMode() ? token : null;
}

export function storeAuthToken(value: string): void {
  if (!isDesktopMode() || typeof value !== 'string' || value === '') return;
  token = value;
  changes++;
  void persist('store_auth_token', { token: value });
}

export function clearAuthToken(): void {
  if (!isDesktopMode()) return;
  token = null;
  changes++;
  void persist('clear_auth_token');
}

/** Settles when every earlier store or clear has reached the shell. */
export function authTokenPersisted(): Promise<void> {
  return persisting;
}

/** Stores the `token` of an answer that carries one (login, verification, password changes…). */
export function storeTokenOf(answer: unknown): void {
  if (typeof answer === 'object' && answer !== null && 'token' in answer) {
    const value = (answer as { token?: unknown }).token;
    if (typeof value === 'string' && value !== '') storeAuthToken(value);
  }
}

/** `Authorization` for requests that set it themselves (uploads, logout); empty without a token. */
export function bearerHeaders(value: string | null = readAuthToken()): Record<string, string> {
  return value ? { Authorization: `Bearer ${value}` } : {};
}

function requestUrl(input: RequestInfo | URL): URL | undefined {
  try {
    const text = input instanceof Request ? input.url : input instanceof URL ? input.href : String(input);
    return new URL(text, location.href);
  } catch {
    return undefined;
  }
}

let installed = false;

/**
 * Desktop mode: every fetch addressed to the service origin carries the bearer token unless it
 * sets `Authorization` itself. A request to any other origin is passed on untouched.
 */
export function installBearerFetch(): void {
  if (installed || !isDesktopMode()) return;
  installed = true;
  const original = globalThis.fetch.bind(globalThis);
  globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const current = readAuthToken();
    const url = requestUrl(input);
    if (!current || !url || url.origin !== serviceOrigin()) return original(input, init);
    const headers = new Headers(init?.headers ?? (input instanceof Request ? input.headers : undefined));
    if (headers.has('Authorization')) return original(input, init);
    headers.set('Authorization', `Bearer ${current}`);
    return original(input, { ...init, headers });
  };
}

export const SESSION_REVOKED_EVENT = 'quorvale:session-revoked';

/** The session ended on the service's side: tell the page, and fail with the matching text. */
export function sessionRevoked(): Error {
  window.dispatchEvent(new Event(SESSION_REVOKED_EVENT));
  return new Error(translate('apiErr.sessionRevoked'));
}

class StatusError extends ServiceError {
  constructor(status: number) {
    super(translate('apiErr.sessionCheckStatus', { status }), status);
  }
}

/** The signed-in user, or null without a session. A failing service fails after one retry. */
export async function checkSession(): Promise<User | null> {
  const response = await withRetry(async () => {
    const answer = await fetchWithTimeout(`${apiBase()}/me`, { credentials: 'include', cache: 'no-store' }, 10_000);
    if (answer.status >= 500) throw new StatusError(answer.status);
    return answer;
  }, 2, 300);
  if (response.status === 401 || response.status === 403) return null;
  if (!response.ok) throw new StatusError(response.status);
  const body: unknown = await response.json().catch(() => undefined);
  // A user without an id would be a signed-in nobody; such an answer is a broken one.
  if (!isUserRecord(body)) throw new Error(translate('apiErr.requestFailed'));
  return normaliseUser(body);
}
