// The control port's requests as one table: each row names its method and path and what it does,
// so the port finds a request's row by exact key and never by a chain of prefix tests.

import type { Json } from '../gateway/protocol';

export interface ControlRequest {
  query: URLSearchParams;
  /** The JSON body; an empty object when there is none. */
  body: Json;
}

export interface ControlAnswer {
  status: number;
  body: unknown;
}

export interface ControlRoute {
  method: 'GET' | 'POST' | 'DELETE';
  path: string;
  run(request: ControlRequest): ControlAnswer | Promise<ControlAnswer>;
}

export const ok = (body: unknown = { ok: true }): ControlAnswer => ({ status: 200, body });
export const missing = (error: string): ControlAnswer => ({ status: 404, body: { error } });

export class ControlTable {
  private readonly rows = new Map<string, ControlRoute>();

  constructor(routes: ControlRoute[]) {
    for (const route of routes) {
      const key = `${route.method} ${route.path}`;
      if (this.rows.has(key)) throw new Error(`control ${key} is defined twice`);
      this.rows.set(key, route);
    }
  }

  run(method: string, path: string, request: ControlRequest): ControlAnswer | Promise<ControlAnswer> {
    const route = this.rows.get(`${method} ${path}`);
    return route ? route.run(request) : missing('unknown control');
  }
}
