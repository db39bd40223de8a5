// JavaScript a visitor's first page load fetches: the signed-out landing page, in each language,
// in headless Chromium against the fake service. Every script the page requests until the landing
// page is marked ("page:LandingPage") and the network has gone quiet is counted at its gzip -6 size,
// read from the build on disk. Not part of the tests:
//   cd web && npx tsx bench/first-load.ts
// Prints each file and the sum per language next to the goal.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { startFakeService } from '../test/fake-service';

const web = fileURLToPath(new URL('..', import.meta.url));
const GOAL_KB = 120;
const LANGUAGES = ['ru', 'en'] as const;

function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

// KB here are 1000 bytes, as the goal is stated; KiB beside them.
const kb = (bytes: number) => `${(bytes / 1000).toFixed(1)} KB (${(bytes / 1024).toFixed(1)} KiB)`;

async function main(): Promise<number> {
  const port = await freePort();
  const clientDir = mkdtempSync(join(tmpdir(), 'quorvale-first-load-'));
  execFileSync(process.execPath, [join(web, 'node_modules/vite/bin/vite.js'), 'build', '--outDir', clientDir, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: web,
    env: { ...process.env, VITE_SERVICE_ORIGIN: `http://127.0.0.1:${port}` },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const service = await startFakeService({ port, clientDir });
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  let missed = 0;
  try {
    for (const language of LANGUAGES) {
      const context = await browser.newContext({ locale: language });
      const page = await context.newPage();
      const scripts = new Set<string>();
      let pending = 0;
      let lastScriptAt = Date.now();
      const isScript = (url: string) => new URL(url).pathname.endsWith('.js');
      page.on('request', (request) => {
        if (!isScript(request.url())) return;
        scripts.add(new URL(request.url()).pathname);
        pending++;
        lastScriptAt = Date.now();
      });
      const settled = (request: { url(): string }) => {
        if (!isScript(request.url())) return;
        pending--;
        lastScriptAt = Date.now();
      };
      page.on('requestfinished', settled);
      page.on('requestfailed', settled);
      await page.goto(`http://127.0.0.1:${port}/`);
      await page.waitForFunction(() => performance.getEntriesByName('page:LandingPage').length > 0);
      // Chunks asked for right after the first render (effects, preloads) belong to the first load
      // too: wait until no script has been asked for or arrived for a second (the page keeps
      // polling the service, so the network as a whole never goes quiet).
      while (pending > 0 || Date.now() - lastScriptAt < 1000) await page.waitForTimeout(100);
      const shown = await page.evaluate(() => document.documentElement.lang);
      let total = 0;
      console.log(`\n${language} (page language ${shown}):`);
      for (const path of [...scripts].sort()) {
        const size = gzipSync(readFileSync(join(clientDir, path)), { level: 6 }).length;
        total += size;
        console.log(`  ${kb(size).padStart(10)}  ${path}`);
      }
      const met = total / 1000 < GOAL_KB;
      if (!met) missed++;
      console.log(`${met ? 'ok  ' : 'MISS'} ${language}: ${scripts.size} scripts, ${kb(total)} gzip   goal < ${GOAL_KB} KB`);
      await context.close();
    }
  } finally {
    await browser.close();
    await service.stop();
    rmSync(clientDir, { recursive: true, force: true });
  }
  return missed;
}

main().then(
  (missed) => process.exit(missed ? 1 : 0),
  (error: unknown) => {
    console.error(error);
    process.exit(2);
  },
);
