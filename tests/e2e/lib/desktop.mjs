// Starts the real application under a private Xvfb and D-Bus session and connects to its pages
// over the engine's remote-debugging protocol on 127.0.0.1. Everything started here is stopped
// by process id.
import { before, after } from 'node:test';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, chmodSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

export const binaries = {
  app: process.env.QUORVALE_APP,
  silent: process.env.QUORVALE_SILENT_APP,
  brokenConfig: process.env.QUORVALE_BROKEN_CONFIG_APP,
  scriptedAirplay: process.env.QUORVALE_SCRIPTED_AIRPLAY_APP,
};

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// `promise`, or a rejection once `ms` pass without its answer.
function within(promise, ms) {
  let timer;
  const limit = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`no answer within ${ms} ms`)), ms); });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

export async function waitFor(what, check, { timeout = 20000, interval = 100 } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      // A check that never settles (a page torn down while it is asked) still meets the deadline.
      last = await within(check(), Math.max(deadline - Date.now(), 1000));
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(interval);
  }
}

// A port for the application's debugging endpoint, below the system's range of ports for outgoing
// connections: a port from that range (what listening on port 0 hands out) can be taken by any
// loopback connection of a parallel test between our look and the application's bind, and the
// application then runs without an endpoint.
function freePort() {
  const tryPort = (port) => new Promise((resolve) => {
    const srv = createServer();
    srv.once('error', () => resolve(null));
    srv.listen(port, '127.0.0.1', () => srv.close(() => resolve(port)));
  });
  return (async () => {
    for (;;) {
      const port = await tryPort(20000 + Math.floor(Math.random() * 12000));
      if (port) return port;
    }
  })();
}

// A display of our own: Xvfb picks a free number and tells it through -displayfd. It does not reset
// when its last client leaves: a test's next application that connected during that reset was
// never answered and hung in its first call to the display.
export async function startDisplay({ width = 1920, height = 1080 } = {}) {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    proc.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
    proc.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return {
    display: `:${number}`,
    pid: proc.pid,
    stop: () => stopProcess(proc),
  };
}

// A private home for one application run: its own runtime directory (the single-instance socket
// lives there), data, state and cache.
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'quorvale-e2e-'));
  const dirs = {};
  for (const name of ['run', 'data', 'config', 'state', 'cache']) {
    dirs[name] = join(root, name);
    mkdirSync(dirs[name]);
  }
  chmodSync(dirs.run, 0o700);
  return { root, dirs, remove: () => rmSync(root, { recursive: true, force: true }) };
}

function appEnv(display, home, port) {
  return {
    ...process.env,
    DISPLAY: display,
    XDG_RUNTIME_DIR: home.dirs.run,
    XDG_DATA_HOME: home.dirs.data,
    XDG_CONFIG_HOME: home.dirs.config,
    XDG_STATE_HOME: home.dirs.state,
    XDG_CACHE_HOME: home.dirs.cache,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    QT_QPA_PLATFORM: 'xcb',
  };
}

async function stopProcess(proc, signal = 'SIGTERM') {
  if (proc.exitCode !== null || proc.signalCode !== null) return;
  const gone = new Promise((r) => proc.once('exit', r));
  try {
    process.kill(-proc.pid, signal); // the whole group: dbus-run-session, its bus and the app
  } catch {
    proc.kill(signal);
  }
  const timer = setTimeout(() => {
    try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* already gone */ }
  }, 5000);
  await gone;
  clearTimeout(timer);
}

// Runs the binary in its own D-Bus session and process group. `exited` settles with the exit status.
// `wrapper` (argv words) runs inside the session and is given the binary to start, e.g. to put a
// stand-in service on the bus first; `env` adds to or overrides the application's environment.
export function launch(binary, { display, home, port, wrapper = [], env = {}, args = [] }) {
  const proc = spawn('dbus-run-session', ['--', ...wrapper, binary, ...args], {
    env: { ...appEnv(display, home, port), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let stderr = '';
  let stdout = '';
  proc.stderr.on('data', (d) => (stderr += d));
  proc.stdout.on('data', (d) => (stdout += d));
  const exited = new Promise((resolve) => proc.once('exit', (code, signal) => resolve({ code, signal })));
  return {
    proc,
    exited,
    get stderr() { return stderr; },
    get stdout() { return stdout; },
    stop: () => stopProcess(proc),
  };
}

export async function startApp(binary, { display, home, wrapper, env, args } = {}) {
  const port = await freePort();
  const run = launch(binary, { display, home, port, wrapper, env, args });
  const browserURL = `http://127.0.0.1:${port}`;
  try {
    await waitFor('the remote-debugging endpoint', async () => {
      if (run.proc.exitCode !== null) throw new Error('application exited early');
      const res = await fetch(`${browserURL}/json/version`, { signal: AbortSignal.timeout(5000) });
      return res.ok;
    }, { timeout: 60000 }); // a loaded machine takes its time to start the engine
  } catch (e) {
    await run.stop();
    throw new Error(`${e.message}\n--- application output ---\n${run.stdout}${run.stderr}`.slice(0, 20000));
  }
  const browser = await puppeteer.connect({ browserURL, defaultViewport: null });
  return {
    ...run,
    // Spreading `run` copied its output as it was; these keep reading what arrives later.
    get stderr() { return run.stderr; },
    get stdout() { return run.stdout; },
    port,
    browser,
    async stop() {
      browser.disconnect();
      await run.stop();
    },
  };
}

// A page target and its window's label. A window closing while it is asked may never answer: it
// then counts as no page, and the caller's next look finds it gone.
async function pageWithLabel(target) {
  if (target.type() !== 'page') return undefined;
  try {
    const page = await within(target.page(), 5000);
    if (!page) return undefined;
    return { page, label: await within(page.evaluate(() => window.__QUORVALE_IPC__?.label), 5000) };
  } catch {
    return undefined;
  }
}

// The page whose window carries `label`, once its bridge is there.
export async function pageOf(app, label, { timeout = 20000 } = {}) {
  return waitFor(`the ${label} window`, async () => {
    for (const target of app.browser.targets()) {
      const page = await pageWithLabel(target);
      if (page?.label === label) return page.page;
    }
    return null;
  }, { timeout });
}

export async function labels(app) {
  const out = [];
  for (const target of app.browser.targets()) {
    const l = (await pageWithLabel(target))?.label;
    if (l) out.push(l);
  }
  return out.sort();
}

// What the window of a page looks like to the user: shown, and holding the keyboard focus.
export async function windowState(page) {
  return page.evaluate(() => ({ visible: document.visibilityState === 'visible', focused: document.hasFocus() }));
}

// Calls a command from the page itself. An argument given as the text "$channel" becomes a
// message channel made by the page; its messages are kept in window.__channelMessages.
export function invoke(page, command, args) {
  return page.evaluate((c, a) => {
    const ipc = window.__QUORVALE_IPC__;
    if (a && typeof a === 'object') {
      for (const [k, v] of Object.entries(a)) {
        if (v === '$channel') {
          window.__channelMessages = [];
          a[k] = ipc.channel((m) => window.__channelMessages.push(m));
        }
      }
    }
    return ipc.invoke(c, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
  }, command, args);
}

// The whole X screen as a PNG.
export function screenshot(display, file, { width = 1920, height = 1080 } = {}) {
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', `${width}x${height}`, '-i', display,
    '-frames:v', '1', file]);
}

// Runs `fn(app, home)` against a fresh application in a fresh home, and cleans both up.
export async function withApp(binary, display, fn, { home = makeHome(), ...options } = {}) {
  const app = await startApp(binary, { display, home, ...options });
  try {
    await fn(app, home);
  } finally {
    await app.stop();
    home.remove();
  }
}

// No advertisement and no fixed timing ports, so AirPlay sessions can start in any test run.
export const quietReceiver = { CI: '1', TIDEWHEEL_NO_PTP: '1' };

// One display and one running application for all tests of a file: `shared.app` and
// `shared.display` are there once the file's tests run.
export function sharedApp(binary, options = {}) {
  const shared = {};
  before(async () => {
    shared.display = await startDisplay();
    shared.home = makeHome();
    shared.app = await startApp(binary, { display: shared.display.display, home: shared.home, ...options });
  });
  after(async () => {
    await shared.app?.stop();
    shared.home?.remove();
    await shared.display?.stop();
  });
  return shared;
}
