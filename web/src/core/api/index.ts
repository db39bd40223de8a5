import { checkSession, clearAuthToken, readAuthToken } from '../http/session';
import { calls } from './catalogue';
import { runCall, type CallSpec } from './request';

export { calls, inviteLink } from './catalogue';
export type { LoginAnswer, MutedScopes, PushPreferences, PushSubscriptionBody } from './catalogue';
export { callInit, callUrl, defineCall, path, runCall } from './request';
export type { CallOptions, CallSpec, Failure, HeaderSet, Method } from './request';
export { PublicUserCounter, publicUserCounter } from './publicUserCounter';

type Calls = typeof calls;
type Api = {
  [K in keyof Calls]: Calls[K] extends CallSpec<infer A, infer R> ? (args: A) => Promise<R> : never;
};

/** Every call of the table as a function of its arguments. */
export const api = Object.fromEntries(
  Object.entries(calls).map(([name, call]) => [name, (args: unknown) => runCall(call as CallSpec<unknown, unknown>, args)]),
) as Api;

/** GET /me: the signed-in user or null (two attempts, 10 s each). */
export const me = checkSession;

/**
 * Signs out. The desktop token is dropped before anything is sent, so a logout that hangs or
 * fails can never leave the session stored; the request then carries the token it captured.
 * Never fails.
 */
export function logout(): Promise<void> {
  const token = readAuthToken();
  clearAuthToken();
  return runCall(calls.logout, { token });
}
