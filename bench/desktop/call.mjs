// CPU and memory of a two-member call: the application and Debian's Chromium, each signed in as
// one member of the same voice channel of the fake service (its werift media server carries the
// call), each on its own Xvfb screen of the same size. Both are measured over the same window, so
// the machine's load weighs on both alike. Not a test: it prints figures.
//
//   unshare --net sh -c 'ip link set lo up && node bench/desktop/call.mjs [options] [path/to/quorvale]'
//
//   --scenario voice   a voice call, nobody speaking on purpose (the fake microphones beep)
//   --scenario share   the same call while a third member (headless Chromium, not measured) shares
//                      a 2560x1440 screen and both measured members watch it at 720p (1280x720)
//   --scenario long    one voice call held for --minutes, one line per --interval seconds, with the
//                      fake service (and its media server) and each page's heap and document size
//   --runs N           voice/share: N fresh calls (default 5); min and median at the end
//   --seconds S        voice/share: the measured window of each run (default 60)
//   --minutes M, --interval S   long: default 30 minutes, 60 s lines
//   --size WxH         the screens (default 1280x800)
//   --threads          voice/share: also where each side's CPU goes, by thread name (all processes)
//
// The application's line also gives its main thread alone, where the shell paints its windows:
// that part is the shell's own, the rest is the engine's (compositor thread, renderer, media).
//
// The app must be a build whose service origin is http://127.0.0.1:47800 (as test builds are); the
// web client Chromium loads is the same build's web-dist (QUORVALE_WEB_DIST overrides it). Calls
// gather every local address, so this refuses to run outside a namespace with loopback alone.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, networkInterfaces } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startDisplay, makeHome, startApp, pageOf, labels, invoke, waitFor, sleep } from '../../tests/e2e/lib/desktop.mjs';
import { processTree } from './cpu.mjs';
import { startFakeService, service, PASSWORD } from '../../web/test/fake-service/desktop.mjs';

const { values: opts, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    scenario: { type: 'string', default: 'voice' },
    runs: { type: 'string', default: '5' },
    seconds: { type: 'string', default: '60' },
    minutes: { type: 'string', default: '30' },
    interval: { type: 'string', default: '60' },
    size: { type: 'string', default: '1280x800' },
    warmup: { type: 'string', default: '10' },
    threads: { type: 'boolean', default: false },
  },
});
const app = resolve(positionals[0] ?? process.env.QUORVALE_APP ?? 'build/bench-loopback/bin/quorvale');
const webDist = resolve(process.env.QUORVALE_WEB_DIST ?? join(dirname(app), '..', 'web-dist'));
const [WIDTH, HEIGHT] = opts.size.split('x').map(Number);
const WARM_UP = Number(opts.warmup);
const web = resolve(fileURLToPath(new URL('../../web', import.meta.url)));
const { chromium } = createRequire(join(web, 'package.json'))('playwright-core');

if (!Object.keys(networkInterfaces()).every((name) => name === 'lo')) {
  console.error("calls gather every local address: run this inside unshare --net sh -c 'ip link set lo up && ...'");
  process.exit(2);
}
if (!['voice', 'share', 'long'].includes(opts.scenario)) {
  console.error(`unknown scenario ${opts.scenario}`);
  process.exit(2);
}
if (!existsSync(join(webDist, 'index.html'))) {
  console.error(`no built web client at ${webDist} (set QUORVALE_WEB_DIST)`);
  process.exit(2);
}

// Fake devices on both sides; nothing plays on a sound server (there is none), alike for both.
const MEDIA_FLAGS = ['--use-fake-device-for-media-stream', '--allow-loopback-in-peer-connection'];
const NO_SOUND_SERVER = { PULSE_SERVER: 'unix:/nonexistent' };

// Before the client's own scripts: the client's current peer connection, for its statistics.
function probes() {
  const Peer = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Peer {
    constructor(config) {
      super(config);
      window.__pc = this;
    }
  };
  localStorage.setItem('quorvale:lang', 'en');
  localStorage.setItem('quorvale:cookie-consent', '1');
}

// ---- per-process figures from /proc ----
const TICK = 100; // USER_HZ
function cpuSeconds(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return (Number(f[11]) + Number(f[12])) / TICK;
  } catch {
    return 0;
  }
}
function pssKiB(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}
// CPU time of every process of a tree, by pid, so that a process that ends inside a window keeps
// no weight and one that starts counts from zero.
const cpuByPid = (root) => new Map(processTree(root).map((pid) => [pid, cpuSeconds(pid)]));
// The application's main thread alone: where the shell's windows are painted and sent to the X
// server, apart from the engine's own threads and processes.
const mainThread = (pid) => ({ pid, thread: true });
function cpuOfSubject(subject) {
  if (typeof subject === 'object') return new Map([[subject.pid, cpuSeconds(`${subject.pid}/task/${subject.pid}`)]]);
  return cpuByPid(subject);
}
const pssOf = (root) => processTree(root).reduce((sum, pid) => sum + pssKiB(pid), 0) / 1024;

// Measures the named trees (and single processes) together over `seconds`: CPU in % of a core,
// PSS in MiB at the end.
async function measure(subjects, seconds) {
  const before = Object.fromEntries(Object.entries(subjects).map(([name, subject]) => [name, cpuOfSubject(subject)]));
  const started = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  const out = {};
  for (const [name, subject] of Object.entries(subjects)) {
    const after = cpuOfSubject(subject);
    let used = 0;
    for (const [p, cpu] of after) used += cpu - (before[name].get(p) ?? 0);
    out[name] = { cpu: (100 * used) / wall, pss: typeof subject === 'object' ? 0 : pssOf(subject) };
  }
  return out;
}

// The application's own process (under dbus-run-session) and its engine's helpers.
function appRoot(run) {
  return processTree(run.proc.pid).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('quorvale');
    } catch {
      return false;
    }
  }) ?? run.proc.pid;
}

// CPU seconds of every thread of a tree, keyed "process/thread" by their names.
function threadTimes(root) {
  const out = new Map();
  for (const pid of processTree(root)) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    const name = (path) => {
      try {
        return readFileSync(`${path}/comm`, 'utf8').trim();
      } catch {
        return '?';
      }
    };
    const processName = name(`/proc/${pid}`);
    for (const tid of tasks) {
      const key = `${pid}/${tid}`;
      out.set(key, { name: `${processName}/${name(`/proc/${pid}/task/${tid}`)}`, cpu: cpuSeconds(`${pid}/task/${tid}`) });
    }
  }
  return out;
}

// The busiest thread names between two readings, in % of a core over `wall` seconds.
function busiest(before, after, wall, count = 8) {
  const byName = new Map();
  for (const [key, { name, cpu }] of after) byName.set(name, (byName.get(name) ?? 0) + cpu - (before.get(key)?.cpu ?? 0));
  return [...byName].sort((a, b) => b[1] - a[1]).slice(0, count).map(([name, cpu]) => `${name} ${((100 * cpu) / wall).toFixed(0)}`).join(', ');
}

// ---- the call ----
async function seed(fake, withSharer) {
  const tag = Date.now().toString(36);
  const names = withSharer ? ['ann', 'bob', 'cat'] : ['ann', 'bob'];
  const emails = Object.fromEntries(names.map((n) => [n, `${n}-${tag}@example.test`]));
  const seeded = await fake.seed({
    users: names.map((n) => ({ email: emails[n], password: PASSWORD, nickname: `${n}_${tag}` })),
    servers: [{ name: 'Studio', ownerEmail: emails.ann, username: `studio_${tag}`, memberEmails: names.slice(1).map((n) => emails[n]),
      channels: [{ name: 'general' }, { name: 'Lounge', type: 'voice' }] }],
  });
  const login = async (email) => (await fetch(`${service}/api/auth/login`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ email, password: PASSWORD }),
  })).json();
  const ann = await login(emails.ann);
  const server = await (await fetch(`${service}/api/servers/${seeded.servers.Studio}`, { headers: { Authorization: `Bearer ${ann.token}` } })).json();
  const channel = (name) => server.channels.find((c) => c.name === name).id;
  return { emails, annToken: ann.token, handle: `studio_${tag}`, general: channel('general'), lounge: channel('Lounge') };
}

const joined = (page) => page.evaluate(() => document.querySelector('[data-region="voice-controls"]')?.getAttribute('data-state') === 'joined');
const signedIn = (page) => page.evaluate(() => document.querySelector('[data-region="shell"]')?.getAttribute('data-socket') === 'connected');
const entryOf = (lounge) => `[data-region="channel-sidebar"] [data-channel="${lounge}"]`;

// A Chromium member with a page signed in to the text channel; `server` is its process when asked for.
async function browserMember({ display, email, call, headless, settings, measured }) {
  const args = ['--no-sandbox', '--disable-gpu', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required', ...MEDIA_FLAGS];
  if (!headless) args.push('--window-position=0,0', `--window-size=${WIDTH},${HEIGHT}`);
  const env = { ...process.env, ...NO_SOUND_SERVER, ...(display ? { DISPLAY: display } : {}) };
  const server = measured ? await chromium.launchServer({ executablePath: '/usr/bin/chromium', headless, args, env }) : null;
  const browser = server ? await chromium.connect(server.wsEndpoint()) : await chromium.launch({ executablePath: '/usr/bin/chromium', headless, args, env });
  const context = await browser.newContext(headless ? { viewport: { width: WIDTH, height: HEIGHT } } : { viewport: null });
  const answer = await context.request.post(`${service}/api/auth/login`, { data: { email, password: PASSWORD } });
  if (!answer.ok()) throw new Error(`${email} signs in: ${answer.status()}`);
  const page = await context.newPage();
  await page.addInitScript(probes);
  if (settings) await page.addInitScript((s) => localStorage.setItem('vostrel_voice_settings', JSON.stringify(s)), settings);
  await page.goto(`${service}/s/${call.handle}/c/${call.general}`);
  await waitFor(`${email} signed in`, () => signedIn(page), { timeout: 60000 });
  return {
    page,
    pid: server?.process().pid,
    join: async () => {
      await page.locator(entryOf(call.lounge)).dblclick();
      await waitFor(`${email} in the call`, () => joined(page), { timeout: 60000 });
    },
    close: async () => {
      await browser.close().catch(() => {});
      await server?.close();
    },
  };
}

async function appMember({ display, home, call }) {
  const run = await startApp(app, {
    display: display.display,
    home,
    // The session token goes to the secret store: a keyring of its own, outside the measured tree.
    wrapper: [join(resolve(fileURLToPath(new URL('../../tests/unit/session', import.meta.url))), 'with_keyring.sh')],
    env: { QTWEBENGINE_CHROMIUM_FLAGS: ['--disable-gpu', ...MEDIA_FLAGS].join(' '), ...NO_SOUND_SERVER },
  });
  try {
    const main = await pageOf(run, 'main');
    await waitFor('the splash to close', async () => !(await labels(run)).includes('splashscreen'), { timeout: 60000 });
    // The window fills the screen, as the browser's does.
    const x = (args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display.display }, encoding: 'utf8' });
    const id = await waitFor('the main window', () => x(['search', '--onlyvisible', '--name', 'Quorvale']).trim().split('\n').at(-1));
    x(['windowmove', id, '0', '0']);
    x(['windowsize', '--sync', id, String(WIDTH), String(HEIGHT)]);
    const stored = await invoke(main, 'store_auth_token', { token: call.annToken });
    if (!stored.ok) throw new Error(`store_auth_token: ${stored.error}`);
    await main.evaluateOnNewDocument(probes);
    await main.evaluate((path) => location.assign(path), `/s/${call.handle}/c/${call.general}`);
    await waitFor('the application signed in', () => signedIn(main), { timeout: 60000 });
    return {
      page: main,
      pid: appRoot(run),
      join: async () => {
        // Real input, so that the engine lets the call's sound play.
        await main.waitForSelector(entryOf(call.lounge));
        await main.click(entryOf(call.lounge), { clickCount: 2 });
        await waitFor('the application in the call', () => joined(main), { timeout: 60000 });
      },
      close: () => run.stop(),
    };
  } catch (e) {
    await run.stop();
    throw e;
  }
}

// Frames decoded so far for the screen tile's stream, and its size.
const screenIn = (page) => page.evaluate(async () => {
  const video = document.querySelector('[data-region="media-stage"] [data-kind="screen"] video');
  const id = video?.srcObject?.getVideoTracks()[0]?.id;
  if (!id || !window.__pc) return { missing: { video: Boolean(video), track: Boolean(id), connection: Boolean(window.__pc) } };
  // The engine's older statistics name no track on an inbound stream; the call's only inbound
  // video is then the screen's.
  const inbound = [];
  (await window.__pc.getStats()).forEach((s) => {
    if (s.type === 'inbound-rtp' && s.kind === 'video') inbound.push(s);
  });
  const s = inbound.find((x) => x.trackIdentifier === id) ?? (inbound.length === 1 && !inbound[0].trackIdentifier ? inbound[0] : null);
  return s ? { frames: s.framesDecoded ?? 0, width: s.frameWidth, height: s.frameHeight } : { missing: { stream: id, inbound: inbound.map((x) => x.trackIdentifier) } };
});

// What a page holds: its JavaScript heap and the size of its document.
const pageState = (page) => page.evaluate(() => ({
  heap: (performance.memory?.usedJSHeapSize ?? 0) / 1048576,
  nodes: document.getElementsByTagName('*').length,
})).catch(() => ({ heap: NaN, nodes: NaN }));

async function watchAt720(member, what) {
  const select = '[data-region="media-stage"] [data-kind="screen"] select';
  await waitFor(`the screen tile at ${what}`, () => member.page.evaluate((s) => document.querySelector(s) !== null, select), { timeout: 60000 });
  await member.page.evaluate((s) => {
    // Through the element's own setter, so that React's change tracking sees a new value.
    const el = document.querySelector(s);
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, '720');
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, select);
  let seen = null;
  return waitFor(`1280x720 frames at ${what}`, async () => {
    seen = await screenIn(member.page);
    return seen && seen.width === 1280 && seen.height === 720 && seen.frames > 0 && seen;
  }, { timeout: 60000 }).catch((e) => { throw new Error(`${e.message}; last seen ${JSON.stringify(seen)}`); });
}

// One call: the fake service, the application, Chromium (and the sharer); `body` measures it.
async function inCall(withSharer, body) {
  const fake = await startFakeService({ clientDir: webDist });
  const displays = [];
  const members = [];
  const home = makeHome();
  try {
    const call = await seed(fake, withSharer);
    const appDisplay = await startDisplay({ width: WIDTH, height: HEIGHT });
    displays.push(appDisplay);
    const browserDisplay = await startDisplay({ width: WIDTH, height: HEIGHT });
    displays.push(browserDisplay);
    const ours = await appMember({ display: appDisplay, home, call });
    members.push(ours);
    const theirs = await browserMember({ display: browserDisplay.display, email: call.emails.bob, call, headless: false, measured: true });
    members.push(theirs);
    await ours.join();
    await theirs.join();
    if (withSharer) {
      const sharer = await browserMember({ email: call.emails.cat, call, headless: true,
        settings: { screenResolution: '1440', screenFps: 30, screenContentMode: 'auto', screenTopLayerPriority: false } });
      members.push(sharer);
      await sharer.join();
      await sharer.page.locator('[data-action="voice-screen"]').click();
      const chooser = sharer.page.locator('[data-region="share-chooser"]');
      await chooser.waitFor();
      if ((await chooser.getAttribute('data-step')) === 'source') await chooser.getByText('Computer screen').first().click();
      await chooser.locator('[data-option="no-sound"]').click();
      await watchAt720(ours, 'the application');
      await watchAt720(theirs, 'Chromium');
    }
    return await body({ fake, ours, theirs, xOurs: appDisplay.pid, xTheirs: browserDisplay.pid });
  } finally {
    for (const m of members.reverse()) await m.close().catch(() => {});
    for (const d of displays) await d.stop();
    home.remove();
    await fake.stop();
  }
}

// ---- output ----
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};
const pct = (v) => `${v.toFixed(0).padStart(4)} %`;
const mib = (v) => `${v.toFixed(0).padStart(5)} MiB`;
const load = () => loadavg().map((v) => v.toFixed(2)).join(' ');

// The fake service's process (the media server runs inside it).
const fakeServicePid = (fake) => fake.child?.pid;

async function runWindows() {
  const runs = Number(opts.runs);
  const seconds = Number(opts.seconds);
  const share = opts.scenario === 'share';
  console.log(`${share ? 'receiving a 1280x720 screen share' : 'voice call'}: ${runs} calls, ${seconds} s measured in each after ${WARM_UP} s; ` +
    `${WIDTH}x${HEIGHT}; CPU in % of one core (X server in brackets), PSS of all processes of each`);
  const rows = [];
  // A call that could not be set up (a join lost on a loaded machine) is said and set up afresh,
  // so that one bad start does not end the whole series.
  const attempt = async (i, body) => {
    for (let tries = 1; ; tries++) {
      try {
        return await inCall(share, body);
      } catch (e) {
        if (tries === 3) throw e;
        console.log(`run ${i + 1}: the call was not set up (${e.message.split('\n')[0]}); again`);
      }
    }
  };
  for (let i = 0; i < runs; i++) {
    const row = await attempt(i, async ({ fake, ours, theirs, xOurs, xTheirs }) => {
      await sleep(WARM_UP * 1000);
      const framesBefore = share ? [await screenIn(ours.page), await screenIn(theirs.page)] : [];
      const servicePid = fakeServicePid(fake);
      const threadsBefore = opts.threads ? [threadTimes(ours.pid), threadTimes(theirs.pid)] : null;
      const started = Date.now();
      const m = await measure({ app: ours.pid, appMain: mainThread(ours.pid), chromium: theirs.pid, xApp: xOurs, xChromium: xTheirs,
        ...(servicePid ? { service: servicePid } : {}) }, seconds);
      if (threadsBefore) {
        const wall = (Date.now() - started) / 1000;
        m.threads = [busiest(threadsBefore[0], threadTimes(ours.pid), wall), busiest(threadsBefore[1], threadTimes(theirs.pid), wall)];
      }
      if (share) {
        const after = [await screenIn(ours.page), await screenIn(theirs.page)];
        m.app.fps = (after[0].frames - framesBefore[0].frames) / seconds;
        m.chromium.fps = (after[1].frames - framesBefore[1].frames) / seconds;
      }
      return m;
    });
    rows.push(row);
    const fps = (r) => (share ? `  ${r.fps.toFixed(1)} frames/s, ${(r.cpu / r.fps).toFixed(2)} % per frame/s` : '');
    console.log(`run ${i + 1}  application ${pct(row.app.cpu)} (${pct(row.xApp.cpu)}) ${mib(row.app.pss)}${fps(row.app)}, main thread ${pct(row.appMain.cpu)}   ` +
      `chromium ${pct(row.chromium.cpu)} (${pct(row.xChromium.cpu)}) ${mib(row.chromium.pss)}${fps(row.chromium)}   ` +
      `${row.service ? `fake service ${pct(row.service.cpu)}   ` : ''}load ${load()}`);
    if (row.threads) console.log(`      application threads (%): ${row.threads[0]}\n      chromium threads (%): ${row.threads[1]}`);
  }
  const summary = (name, key) => {
    const xs = rows.map((r) => r[name][key]);
    return `${Math.min(...xs).toFixed(key === 'fps' ? 1 : 0)} / ${median(xs).toFixed(key === 'fps' ? 1 : 0)}`;
  };
  console.log(`min / median  application CPU ${summary('app', 'cpu')} %, PSS ${summary('app', 'pss')} MiB, main thread ${summary('appMain', 'cpu')} %` +
    `${share ? `, ${summary('app', 'fps')} frames/s` : ''}   chromium CPU ${summary('chromium', 'cpu')} %, PSS ${summary('chromium', 'pss')} MiB` +
    `${share ? `, ${summary('chromium', 'fps')} frames/s` : ''}`);
  const ratios = rows.map((r) => r.app.cpu / r.chromium.cpu);
  console.log(`application / chromium CPU, per run: ${ratios.map((v) => v.toFixed(2)).join(' ')}; median ${median(ratios).toFixed(2)}x`);
}

async function runLong() {
  const minutes = Number(opts.minutes);
  const interval = Number(opts.interval);
  console.log(`a voice call held ${minutes} min, one line per ${interval} s; ${WIDTH}x${HEIGHT}; CPU in % of one core, PSS in MiB, ` +
    'page heap in MiB and its element count');
  await inCall(false, async ({ fake, ours, theirs }) => {
    await sleep(WARM_UP * 1000);
    const servicePid = fakeServicePid(fake);
    const lines = [];
    const started = Date.now();
    while (Date.now() - started < minutes * 60000) {
      const m = await measure({ app: ours.pid, appMain: mainThread(ours.pid), chromium: theirs.pid, ...(servicePid ? { service: servicePid } : {}) }, interval);
      const [a, c] = [await pageState(ours.page), await pageState(theirs.page)];
      lines.push(m);
      const at = ((Date.now() - started) / 60000).toFixed(1).padStart(5);
      console.log(`${at} min  application ${pct(m.app.cpu)} ${mib(m.app.pss)} (main thread ${pct(m.appMain.cpu)}) heap ${a.heap.toFixed(1)} nodes ${a.nodes}   ` +
        `chromium ${pct(m.chromium.cpu)} ${mib(m.chromium.pss)} heap ${c.heap.toFixed(1)} nodes ${c.nodes}   ` +
        `${m.service ? `fake service ${pct(m.service.cpu)} ${mib(m.service.pss)}   ` : ''}load ${load()}`);
    }
    // Flat means the last fifth costs what the first fifth did.
    const fifth = Math.max(1, Math.floor(lines.length / 5));
    const avg = (xs, name, key) => xs.reduce((s, l) => s + (l[name]?.[key] ?? 0), 0) / xs.length;
    for (const name of ['app', 'appMain', 'chromium', 'service']) {
      if (!lines[0][name]) continue;
      const first = lines.slice(0, fifth);
      const last = lines.slice(-fifth);
      console.log(`${name.padEnd(8)} first ${fifth} lines ${pct(avg(first, name, 'cpu'))} ${mib(avg(first, name, 'pss'))}   ` +
        `last ${fifth} lines ${pct(avg(last, name, 'cpu'))} ${mib(avg(last, name, 'pss'))}   ` +
        `CPU x${(avg(last, name, 'cpu') / avg(first, name, 'cpu')).toFixed(2)}`);
    }
  });
}

if (opts.scenario === 'long') await runLong();
else await runWindows();
