// A cold page load of the web client: the application's first start (a fresh home, so its asset
// cache and every cache of the engine are cold) against Debian's Chromium, with a fresh profile,
// loading the same built files (the build's web-dist) from disk. Both show a 1280x800 window under
// Xvfb, in a D-Bus session with an unlocked keyring of their own, and talk to the same fake service.
// Not a test: it prints medians and ratios.
//
//   node bench/desktop/page_load.mjs [path/to/quorvale] [runs]
//
// The application must be built with its service origin at http://127.0.0.1:47800 (as test builds
// are). The benchmark runs in a network namespace of its own (it starts itself again under
// `unshare -n` when it is not in one yet), so that port and the engines' traffic stay private.
//
// Chromium gets the files over HTTP from the fake service on loopback, which reads each file from
// disk per request and sends it uncompressed with `no-store`: that is how a browser meets the
// client (page and API from the service's one origin; the client takes its service from the
// page's origin), whereas from file:// module scripts are refused and there is no API origin.
//
// The milestone is the same in both: the first mount of the landing page, which the client marks
// in its performance timeline ("page:LandingPage"), read by each page's own clock from the start
// of its navigation. Also printed: from the start of the process (a stamp written just before the
// program is executed), and the navigation's load event.
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startDisplay, makeHome, waitFor, sleep } from '../../tests/e2e/lib/desktop.mjs';

const root = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const app = resolve(process.argv[2] ?? process.env.QUORVALE_APP ?? 'build/bench/bin/quorvale');
const RUNS = Number(process.argv[3] ?? 7);
const SERVICE_PORT = 47800;
const WIDTH = 1280;
const HEIGHT = 800;
const MILESTONE = 'page:LandingPage';

if (!process.env.QUORVALE_BENCH_NETNS) {
  const inner = spawnSync('unshare', ['-n', 'bash', '-c', 'ip link set lo up && exec "$@"', 'bash', process.execPath,
    fileURLToPath(import.meta.url), app, String(RUNS)], { stdio: 'inherit', env: { ...process.env, QUORVALE_BENCH_NETNS: '1' } });
  if (inner.error) throw inner.error;
  process.exit(inner.status ?? 1);
}

const requireE2e = createRequire(join(root, 'tests/e2e/package.json'));
const { default: puppeteer } = await import(requireE2e.resolve('puppeteer-core'));

const webDist = join(dirname(dirname(app)), 'web-dist');
if (!existsSync(app) || !existsSync(join(webDist, 'index.html'))) {
  console.error(`no application at ${app} with its built client at ${webDist}`);
  process.exit(2);
}
const withKeyring = join(root, 'tests/unit/session/with_keyring.sh');
// Written just before the program replaces the shell: the process's own start, after the session
// and the keyring are up.
const stamp = ['bash', '-c', 'echo "quorvale-bench-start $(date +%s%N)"; exec "$@"', 'bash'];

async function startService() {
  const proc = spawn(process.execPath, ['--import', 'tsx', 'test/fake-service/cli.ts', '--port', String(SERVICE_PORT),
    '--client-dir', webDist], { cwd: join(root, 'web'), stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolveLine, reject) => {
    createInterface({ input: proc.stdout }).once('line', resolveLine);
    proc.once('exit', (code) => reject(new Error(`the fake service exited with ${code}`)));
  });
  return async () => {
    const gone = new Promise((r) => proc.once('exit', r));
    proc.kill('SIGTERM');
    await gone;
  };
}

const port = (() => {
  let next = 47900;
  return () => next++;
})();

// One program in its own D-Bus session, keyring and process group, as the desktop tests run the
// application. Everything is stopped through the group's id.
function launch(argv, { display, home, env }) {
  const proc = spawn('dbus-run-session', ['--', withKeyring, ...stamp, ...argv], {
    env: {
      ...process.env,
      DISPLAY: display,
      XDG_RUNTIME_DIR: home.dirs.run,
      XDG_DATA_HOME: home.dirs.data,
      XDG_CONFIG_HOME: home.dirs.config,
      XDG_STATE_HOME: home.dirs.state,
      XDG_CACHE_HOME: home.dirs.cache,
      HOME: home.root,
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let stdout = '';
  let stderr = '';
  proc.stdout.on('data', (d) => (stdout += d));
  proc.stderr.on('data', (d) => (stderr += d));
  return {
    proc,
    started: () => {
      const m = /quorvale-bench-start (\d+)/.exec(stdout);
      return m ? Number(BigInt(m[1]) / 1000n) / 1000 : undefined;  // epoch ms
    },
    get stderr() { return stderr; },
    // Until the whole group is gone: a browser's helper processes outlive their parent a moment
    // and still write into the profile.
    async stop() {
      const alive = () => {
        try {
          process.kill(-proc.pid, 0);
          return true;
        } catch {
          return false;
        }
      };
      try { process.kill(-proc.pid, 'SIGTERM'); } catch { /* gone */ }
      const deadline = Date.now() + 5000;
      while (alive()) {
        if (Date.now() > deadline) try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* gone */ }
        await sleep(50);
      }
    },
  };
}

// The figures of the page that reaches the milestone, once it has; other pages (the splash
// window) are passed over.
async function figures(run, debugPort) {
  const browserURL = `http://127.0.0.1:${debugPort}`;
  await waitFor('the remote-debugging endpoint', async () => {
    if (run.proc.exitCode !== null) throw new Error(`exited early: ${run.stderr}`);
    return (await fetch(`${browserURL}/json/version`)).ok;
  }, { timeout: 60000, interval: 50 });  // a loaded machine takes its time to start an engine
  const browser = await puppeteer.connect({ browserURL, defaultViewport: null });
  try {
    return await waitFor('the first screen', async () => {
      for (const target of browser.targets()) {
        if (target.type() !== 'page' || target.url().includes('splashscreen')) continue;
        const page = await target.page();
        const f = await page?.evaluate((milestone) => {
          const first = performance.getEntriesByType('mark').find((m) => m.name.startsWith('page:'));
          if (!first) return null;
          const nav = performance.getEntriesByType('navigation')[0];
          return {
            first: first.name,
            screen: performance.getEntriesByName(milestone)[0]?.startTime,
            origin: performance.timeOrigin,
            load: nav && nav.loadEventEnd > 0 ? nav.loadEventEnd : undefined,
            dcl: nav?.domContentLoadedEventEnd,
            html: nav?.responseEnd,
            marks: performance.getEntriesByType('mark').map((m) => `${m.name}@${m.startTime.toFixed(0)}`).join(' '),
            url: location.href,
          };
        }, MILESTONE).catch(() => null);
        if (!f) continue;
        if (f.screen === undefined) throw new Error(`the first screen at ${f.url} is ${f.first}, not ${MILESTONE}`);
        if (f.load === undefined) continue;  // the load event is still to come
        return f;
      }
      return null;
    }, { timeout: 120000, interval: 50 });
  } finally {
    browser.disconnect();
  }
}

async function once(display, argvOf, env, debugPort) {
  const home = makeHome();
  const run = launch(argvOf(home), { display, home, env });
  try {
    const f = await figures(run, debugPort).catch((e) => {
      throw new Error(`${argvOf(home)[0]}: ${e.message}\n${run.stderr.slice(-2000)}`);
    });
    if (process.env.QUORVALE_BENCH_MARKS) console.log(`${argvOf(home)[0]}: ${f.marks}`);
    return { screen: f.screen, load: f.load, dcl: f.dcl, html: f.html, fromStart: f.origin + f.screen - run.started() };
  } finally {
    await run.stop();
    rmSync(home.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

function measureApp(display) {
  const debugPort = port();
  return once(display, () => [app], {
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    QT_QPA_PLATFORM: 'xcb',
  }, debugPort);
}

function measureChromium(display) {
  const debugPort = port();
  return once(display, (home) => ['chromium', '--no-sandbox', '--disable-gpu', `--user-data-dir=${join(home.root, 'profile')}`, '--no-first-run',
    '--no-default-browser-check', '--password-store=basic', `--remote-debugging-port=${debugPort}`,
    '--window-position=0,0', `--window-size=${WIDTH},${HEIGHT}`, `--app=http://127.0.0.1:${SERVICE_PORT}/`], {}, debugPort);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const stopService = await startService();
const display = await startDisplay({ width: 1920, height: 1080 });
const ours = [];
const chromium = [];
try {
  // Alternated, so that a change in the machine's load meets both alike.
  // A start that never gets as far as its debugging endpoint (seen now and then from Chromium on
  // a heavily loaded machine) is reported and tried again, not counted.
  const attempt = async (measure) => {
    for (let tries = 1; ; ++tries) {
      try {
        return await measure(display.display);
      } catch (e) {
        if (tries === 3) throw e;
        console.log(`a run failed and is tried again: ${e.message.split('\n')[0]}`);
      }
    }
  };
  for (let i = 0; i < RUNS; ++i) {
    ours.push(await attempt(measureApp));
    chromium.push(await attempt(measureChromium));
    await sleep(200);
  }
} finally {
  await display.stop();
  await stopService();
}

const row = (name, xs) => {
  const m = (k) => median(xs.map((x) => x[k]));
  const all = xs.map((x) => x.screen.toFixed(0)).join(' ');
  const ms = (k) => `${m(k).toFixed(0).padStart(6)} ms`;
  console.log(`${name.padEnd(12)} ${ms('screen')}  ${ms('fromStart')}   ${ms('html')} ${ms('dcl')} ${ms('load')}   (each run: ${all})`);
  return { screen: m('screen'), fromStart: m('fromStart'), load: m('load') };
};
console.log(`cold page load to the landing page, median of ${RUNS} runs, ${WIDTH}x${HEIGHT}`);
console.log(`${''.padEnd(12)} from navigation  from process start   (navigation to: page answered, DOMContentLoaded, load event)`);
const a = row('application', ours);
const c = row('chromium', chromium);
console.log(`ratio application / chromium: navigation to landing page ${(a.screen / c.screen).toFixed(2)}x, ` +
  `process start to landing page ${(a.fromStart / c.fromStart).toFixed(2)}x, load event ${(a.load / c.load).toFixed(2)}x`);
