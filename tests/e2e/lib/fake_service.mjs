// The web client's stand-in service for desktop tests: started on a fixed port (the test build's
// policy names it), answered through its control port, stopped with the test.
import { spawn } from 'node:child_process';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const web = resolve(fileURLToPath(new URL('../../../web', import.meta.url)));

export const SERVICE_PORT = 47800;
export const service = `http://127.0.0.1:${SERVICE_PORT}`;

export async function startFakeService({ port = SERVICE_PORT, clientDir } = {}) {
  const args = ['--import', 'tsx', 'test/fake-service/cli.ts', '--port', String(port)];
  if (clientDir) args.push('--client-dir', clientDir);
  const proc = spawn(process.execPath, args, { cwd: web, stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolveLine, reject) => {
    createInterface({ input: proc.stdout }).once('line', resolveLine);
    proc.once('exit', (code) => reject(new Error(`the fake service exited with ${code}; is port ${port} taken?`)));
  });
  const { controlOrigin } = JSON.parse(line);
  return {
    control: async (method, path, body) => {
      const res = await fetch(`${controlOrigin}${path}`, {
        method,
        headers: body ? { 'Content-Type': 'application/json' } : {},
        body: body ? JSON.stringify(body) : undefined,
      });
      if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
      return res.json();
    },
    stop: async () => {
      if (proc.exitCode !== null) return;
      const gone = new Promise((r) => proc.once('exit', r));
      proc.kill('SIGTERM');
      await gone;
    },
  };
}

/** A member's call to the service's API with their bearer token. */
export async function api(token, method, path, body) {
  const res = await fetch(`${service}/api${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body ? { 'Content-Type': 'application/json' } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
  return res.json();
}

export const PASSWORD = 'correct horse';

const login = (email) => fetch(`${service}/api/auth/login`, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ email, password: PASSWORD }),
}).then((r) => r.json());

/**
 * Two members of a server with a text and a voice channel, both signed in: `ann` owns it, `bob`
 * joined it. `call` names the server's handle, its channels' ids and Bob's address.
 */
export async function seedStudio(fake) {
  const tag = Date.now().toString(36);
  const ann = `ann-${tag}@example.test`;
  const bob = `bob-${tag}@example.test`;
  const seeded = await fake.control('POST', '/seed', {
    users: [{ email: ann, password: PASSWORD, nickname: `ann_${tag}` }, { email: bob, password: PASSWORD, nickname: `bob_${tag}` }],
    servers: [{ name: 'Studio', ownerEmail: ann, username: `studio_${tag}`, memberEmails: [bob], channels: [{ name: 'general' }, { name: 'Lounge', type: 'voice' }] }],
  });
  const members = { ann: await login(ann), bob: await login(bob) };
  const server = await api(members.ann.token, 'GET', `/servers/${seeded.servers.Studio}`);
  const channel = (name) => server.channels.find((c) => c.name === name).id;
  return { ...members, call: { handle: `studio_${tag}`, general: channel('general'), lounge: channel('Lounge'), bob } };
}
