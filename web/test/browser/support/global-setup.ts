// Builds the client once for all browser tests and starts the shared fake service that serves it.
// Environment for the specs (workers inherit it):
//   QUORVALE_E2E_PORT         the shared service's port; the build's service origin is 127.0.0.1 on it
//   QUORVALE_E2E_CONTROL      the shared service's control origin
//   QUORVALE_E2E_CLIENT_DIR   the built client, for specs that start services of their own

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startFakeService } from '../../fake-service';

const web = fileURLToPath(new URL('../../..', import.meta.url));

export default async function globalSetup(): Promise<() => Promise<void>> {
  const port = Number(process.env.QUORVALE_E2E_PORT);
  const clientDir = mkdtempSync(join(tmpdir(), 'quorvale-client-'));
  execFileSync(process.execPath, [join(web, 'node_modules/vite/bin/vite.js'), 'build', '--config', 'test/harness/vite.config.ts',
    '--outDir', clientDir, '--emptyOutDir', '--logLevel', 'error', '--bypass-lock'], {
    cwd: web,
    env: { ...process.env, VITE_SERVICE_ORIGIN: `http://127.0.0.1:${port}` },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  // Pages of the simulated desktop app are loaded from "localhost", another origin than the
  // service's "127.0.0.1", the way the real app's pages come from its own scheme.
  const service = await startFakeService({ port, clientDir, corsOrigins: [`http://localhost:${port}`] });
  process.env.QUORVALE_E2E_CONTROL = service.controlOrigin;
  process.env.QUORVALE_E2E_CLIENT_DIR = clientDir;
  return async () => {
    await service.stop();
    rmSync(clientDir, { recursive: true, force: true });
  };
}
