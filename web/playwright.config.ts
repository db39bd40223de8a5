import { execFileSync } from 'node:child_process';
import { defineConfig } from '@playwright/test';

// Browser tests run in Debian's Chromium, never in a downloaded browser, against the fake
// service on loopback. The global setup builds the client (with the core harness page) once,
// pointed at the shared fake service on the port chosen here, and starts that service.

function freeLoopbackPort(): string {
  // Synchronous on purpose: the configuration is read before any test and again in every worker,
  // and the workers must all see the port the main process chose (they inherit its environment).
  const script = "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})";
  return execFileSync(process.execPath, ['-e', script], { encoding: 'utf8' }).trim();
}

process.env.QUORVALE_E2E_PORT ??= freeLoopbackPort();

const CALL_SPECS = /\/(voice|share|call-ui[\w-]*|annotation-call)\.spec\.ts$/;

export default defineConfig({
  testDir: 'test/browser',
  testMatch: '**/*.spec.ts',
  fullyParallel: false,
  workers: 2,
  reporter: 'line',
  timeout: 30_000,
  globalSetup: './test/browser/support/global-setup.ts',
  use: {
    browserName: 'chromium',
    baseURL: `http://127.0.0.1:${process.env.QUORVALE_E2E_PORT}`,
    launchOptions: { executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] },
  },
  // Calls go through the fake service's media server, one Node thread encrypting and forwarding
  // every member's media: two calls at once starve each other on a loaded machine, so they take
  // turns while the other worker runs the rest.
  projects: [
    { name: 'calls', testMatch: CALL_SPECS, workers: 1 },
    { name: 'pages', testIgnore: CALL_SPECS },
  ],
});
