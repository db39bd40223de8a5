// A fake service of one test file's own: started before the file's tests and stopped after them,
// with its control client and the two requests every such file makes (a call to /api, a sign-in).

import { afterAll, beforeAll } from 'vitest';
import { FakeControl } from './control/client';
import { startFakeService, type FakeService } from './service';

export interface CallOptions {
  /** The session of the member who asks; without one the request is anyone's. */
  token?: string;
  /** Sent as JSON. */
  body?: unknown;
}

export interface RunningService {
  /** The service itself (its store, its log, its origins): read it inside tests and hooks only. */
  readonly service: FakeService;
  readonly control: FakeControl;
  /** `method` on `/api${path}`: the status and the JSON answer. */
  call(method: string, path: string, options?: CallOptions): Promise<{ status: number; body: any }>;
  /** The session token of a seeded user, whose password is the seed's usual one. */
  login(email: string): Promise<string>;
}

/** Registers the file's start and stop hooks; call it once, at the top of the file. */
export function runningService(): RunningService {
  let service: FakeService;
  let control: FakeControl;

  beforeAll(async () => {
    service = await startFakeService();
    control = new FakeControl(service.controlOrigin);
  });

  afterAll(async () => {
    await service.stop();
  });

  async function call(method: string, path: string, options: CallOptions = {}): Promise<{ status: number; body: any }> {
    const headers: Record<string, string> = {};
    if (options.token) headers.Authorization = `Bearer ${options.token}`;
    if (options.body !== undefined) headers['Content-Type'] = 'application/json';
    const response = await fetch(`${service.origin}/api${path}`, { method, headers, ...(options.body === undefined ? {} : { body: JSON.stringify(options.body) }) });
    return { status: response.status, body: await response.json() };
  }

  const login = async (email: string): Promise<string> => (await call('POST', '/auth/login', { body: { email, password: 'password123' } })).body.token;

  return {
    get service() {
      return service;
    },
    get control() {
      return control;
    },
    call,
    login,
  };
}
