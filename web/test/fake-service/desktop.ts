// What desktop tests need of the fake service: it runs as a child process on the fixed port the
// test build's policy names, is steered through the typed control client, and stops with the test.
// Desktop tests load this through `desktop.mjs`.

import { spawn, type ChildProcess } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { FakeControl } from './control/client';

export { FakeControl } from './control/client';

const WEB = fileURLToPath(new URL('../..', import.meta.url));

export const SERVICE_PORT = 47800;
export const service = `http://127.0.0.1:${SERVICE_PORT}`;
export const PASSWORD = 'correct horse';

/** A fake service in a child process: its controls, and `stop`. */
export class FakeServiceProcess extends FakeControl {
  constructor(controlOrigin: string, readonly origin: string, private readonly child: ChildProcess) {
    super(controlOrigin);
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const gone = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.kill('SIGTERM');
    await gone;
  }
}

export async function startFakeService({ port = SERVICE_PORT, clientDir }: { port?: number; clientDir?: string } = {}): Promise<FakeServiceProcess> {
  const args = ['--import', 'tsx', 'test/fake-service/cli.ts', '--port', String(port)];
  if (clientDir) args.push('--client-dir', clientDir);
  const child = spawn(process.execPath, args, { cwd: WEB, stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise<string>((resolve, reject) => {
    createInterface({ input: child.stdout! }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the fake service exited with ${code}; is port ${port} taken?`)));
  });
  const { origin, controlOrigin } = JSON.parse(line) as { origin: string; controlOrigin: string };
  return new FakeServiceProcess(controlOrigin, origin, child);
}

/** A member's call to the service's API with their bearer token. */
export async function api<T = unknown>(token: string, method: string, path: string, body?: unknown): Promise<T> {
  const init: RequestInit = { method, headers: { Authorization: `Bearer ${token}`, ...(body ? { 'Content-Type': 'application/json' } : {}) } };
  if (body) init.body = JSON.stringify(body);
  const res = await fetch(`${service}/api${path}`, init);
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
  return (await res.json()) as T;
}

interface SignedIn {
  token: string;
  user: { id: string; email: string; username: string };
}

const login = async (email: string): Promise<SignedIn> => (await fetch(`${service}/api/auth/login`, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ email, password: PASSWORD }),
})).json() as Promise<SignedIn>;

/**
 * Two members of a server with a text and a voice channel, both signed in: `ann` owns it, `bob`
 * joined it. `call` names the server's handle, its channels' ids and Bob's address.
 */
export async function seedStudio(fake: FakeControl) {
  const tag = Date.now().toString(36);
  const ann = `ann-${tag}@example.test`;
  const bob = `bob-${tag}@example.test`;
  const seeded = await fake.seed({
    users: [{ email: ann, password: PASSWORD, nickname: `ann_${tag}` }, { email: bob, password: PASSWORD, nickname: `bob_${tag}` }],
    servers: [{ name: 'Studio', ownerEmail: ann, username: `studio_${tag}`, memberEmails: [bob], channels: [{ name: 'general' }, { name: 'Lounge', type: 'voice' }] }],
  });
  const members = { ann: await login(ann), bob: await login(bob) };
  const server = await api<{ channels: Array<{ id: string; name: string }> }>(members.ann.token, 'GET', `/servers/${seeded.servers.Studio}`);
  const channel = (name: string) => server.channels.find((c) => c.name === name)!.id;
  return { ...members, call: { handle: `studio_${tag}`, general: channel('general'), lounge: channel('Lounge'), bob } };
}
