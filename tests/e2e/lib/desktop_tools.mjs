// A compositing manager and a window manager for a test display, and a stand-in web browser on
// PATH. Everything started here is stopped by process id.
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './desktop.mjs';

const x11 = (display, command, args) =>
  execFileSync(command, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });

function stopper(proc) {
  return () => {
    if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
    const gone = new Promise((r) => proc.once('exit', r));
    proc.kill('SIGTERM');
    const timer = setTimeout(() => proc.kill('SIGKILL'), 5000);
    return gone.finally(() => clearTimeout(timer));
  };
}

// Transparent windows are see-through only while one runs; the application asks before it
// opens the overlay.
export async function startCompositor(display) {
  const proc = spawn('xcompmgr', ['-n'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await waitFor('the compositing manager', () => x11(display, 'xwininfo', ['-root', '-tree']).includes('"xcompmgr"'));
  return { stop: stopper(proc) };
}

export async function startWindowManager(display) {
  const proc = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  // The display keeps its root properties between clients, so the check window named there may be
  // an earlier manager's, gone by now: this one is up once the window named is alive and its own.
  await waitFor('the window manager', () => {
    const check = /window id # (0x[0-9a-f]+)/.exec(x11(display, 'xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']))?.[1];
    return check !== undefined && x11(display, 'xprop', ['-id', check, '_NET_WM_NAME']).includes('Openbox');
  });
  return { stop: stopper(proc) };
}

// A folder for PATH whose xdg-open appends each address it is given to a file, as the system
// browser would receive it. `env` puts it first on PATH and keeps desktop-specific openers out.
export function standInBrowser(root) {
  const bin = join(root, 'browser-bin');
  mkdirSync(bin, { recursive: true });
  const record = join(root, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  return {
    env: { PATH: `${bin}:${process.env.PATH}`, XDG_CURRENT_DESKTOP: '', BROWSER: '', DEFAULT_BROWSER: '' },
    opened: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
  };
}
