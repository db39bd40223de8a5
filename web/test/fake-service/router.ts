import type { IncomingMessage, ServerResponse } from 'node:http';
import type { GatewayHub } from './gateway/hub';
import type { Store } from './store';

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

interface Route {
  method: string;
  segments: string[];
  handler: Handler;
}

export class Router {
  private readonly routes: Route[] = [];

  add(method: string, pattern: string, handler: Handler): this {
    this.routes.push({ method, segments: pattern.split('/').filter(Boolean), handler });
    return this;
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

export type { ServerResponse };
