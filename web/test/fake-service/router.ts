// The API's paths: matching, the signed-in guard, and the shapes of answers. Route modules only
// add their paths here; who may call a path is decided once, by how it was added.

import type { IncomingMessage } from 'node:http';
import type { GatewayHub } from './gateway/hub';
import type { Refusal } from './domain/refusal';
import { currentUser } from './sessions';
import type { Store, UserRow } from './store';

export interface ApiRequest {
  method: string;
  path: string;
  params: Record<string, string>;
  query: URLSearchParams;
  headers: IncomingMessage['headers'];
  body: unknown;
  /** The raw body, for multipart uploads. */
  raw: Buffer;
  store: Store;
  /** The realtime gateway: `gateway.publish(scope, type, data, {toUserIds})` sends an event. */
  gateway: GatewayHub;
}

export interface ApiAnswer {
  status: number;
  body?: unknown;
  headers?: Record<string, string | string[]>;
}

export type Handler = (request: ApiRequest) => ApiAnswer | Promise<ApiAnswer>;
export type MemberHandler = (request: ApiRequest, user: UserRow) => ApiAnswer | Promise<ApiAnswer>;

interface Route {
  method: string;
  segments: string[];
  handler: Handler;
}

export class Router {
  private readonly routes: Route[] = [];

  /** A path anyone may call; the handler looks at the session itself when it cares. */
  add(method: string, pattern: string, handler: Handler): this {
    this.routes.push({ method, segments: pattern.split('/').filter(Boolean), handler });
    return this;
  }

  /** A path for signed-in users only: without a session it answers "session expired". */
  signedIn(method: string, pattern: string, handler: MemberHandler): this {
    return this.add(method, pattern, (r) => {
      const user = currentUser(r);
      return user ? handler(r, user) : fail(401, 'session expired');
    });
  }

  /**
   * Finds the route of a path. Segments are split before they are decoded, so an id holding an
   * encoded "/" stays one segment, the way the service treats it.
   */
  match(method: string, path: string): { handler: Handler; params: Record<string, string> } | 'wrong-method' | undefined {
    const parts = path.split('/').filter(Boolean);
    let pathMatched = false;
    for (const route of this.routes) {
      if (route.segments.length !== parts.length) continue;
      const params: Record<string, string> = {};
      const ok = route.segments.every((segment, i) => {
        const part = parts[i]!;
        if (segment.startsWith(':')) {
          try {
            params[segment.slice(1)] = decodeURIComponent(part);
          } catch {
            return false;
          }
          return true;
        }
        return segment === part;
      });
      if (!ok) continue;
      pathMatched = true;
      if (route.method === method) return { handler: route.handler, params };
    }
    return pathMatched ? 'wrong-method' : undefined;
  }
}

export const json = (status: number, body: unknown = {}, headers?: Record<string, string | string[]>): ApiAnswer =>
  headers ? { status, body, headers } : { status, body };
export const fail = (status: number, error: string, extra: Record<string, unknown> = {}): ApiAnswer =>
  json(status, { error, ...extra });

export { isRefusal } from './domain/refusal';
export const answerRefusal = (refusal: Refusal): ApiAnswer => fail(refusal.status, refusal.error);

/** The JSON body as an object; an empty object for anything else. */
export function bodyOf(r: Pick<ApiRequest, 'body'>): Record<string, unknown> {
  return typeof r.body === 'object' && r.body !== null && !Array.isArray(r.body) ? (r.body as Record<string, unknown>) : {};
}
