// Drawing over the desktop, end to end on a desktop with two monitors: the sharer's screen tile in
// the main window opens the overlay on the second monitor, a viewer's strokes (a scripted
// whiteboard client against the fake service) appear on that monitor's pixels, the sharer's own
// strokes on the overlay reach the viewer, and Escape and a silent main page close the overlay.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { makeHome, startApp, pageOf, labels, windowState, invoke, waitFor, quietReceiver, screenshot } from './lib/desktop.mjs';
import { startMonitors, grab } from './lib/monitors.mjs';

const asRoot = process.getuid?.() === 0;
const harnessApp = process.env.QUORVALE_HARNESS_APP;
const skip = (!asRoot && 'needs root to start Xorg') || (!harnessApp && 'QUORVALE_HARNESS_APP is not set');
const MONITORS = [{ width: 1920, height: 1080 }, { width: 1280, height: 720 }];
const SECOND = { x: MONITORS[0].width, y: 0, ...MONITORS[1] };
const web = resolve(fileURLToPath(new URL('../../web', import.meta.url)));
const WebSocket = createRequire(join(web, 'package.json'))('ws');
const withKeyring = [join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh')];
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
// Test builds talk to the fake service here (the build's service origin).
const SERVICE_PORT = 47800;
const service = `http://127.0.0.1:${SERVICE_PORT}`;
const PASSWORD = 'correct horse';
const shared = {};

async function startFakeService() {
  const proc = spawn(process.execPath, ['--import', 'tsx', 'test/fake-service/cli.ts', '--port', String(SERVICE_PORT)], {
    cwd: web,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = await new Promise((resolveLine, reject) => {
    createInterface({ input: proc.stdout }).once('line', resolveLine);
    proc.once('exit', (code) => reject(new Error(`the fake service exited with ${code}; is port ${SERVICE_PORT} taken?`)));
  });
  const { controlOrigin } = JSON.parse(line);
  return {
    control: async (method, path, body) => {
      const res = await fetch(`${controlOrigin}${path}`, {
        method,
        headers: body ? { 'Content-Type': 'application/json' } : {},
        body: body ? JSON.stringify(body) : undefined,
      });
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

async function api(token, method, path, body) {
  const res = await fetch(`${service}/api${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body ? { 'Content-Type': 'application/json' } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
  return res.json();
}

async function login(email) {
  const res = await fetch(`${service}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  return res.json();
}

// A viewer without a page: the whiteboard socket spoken directly, as any client would.
async function scriptedViewer(token, { channelId, hostUserId, shareId }) {
  const ticket = await api(token, 'POST', '/gateway/whiteboard/ticket', { channelId, hostUserId, screenShareSessionId: shareId });
  const socket = new WebSocket(`ws://127.0.0.1:${SERVICE_PORT}${ticket.gatewayUrl}?v=1&encoding=json&ticket=${ticket.ticket}`);
  const received = [];
  socket.on('message', (data) => received.push(JSON.parse(String(data))));
  await new Promise((r, j) => {
    socket.once('open', r);
    socket.once('error', j);
  });
  return {
    received,
    send: (message) => socket.send(JSON.stringify(message)),
    close: () => socket.close(),
  };
}

// Mapped windows exactly covering a rectangle (as the overlay test reads them).
function windowsAt(desk, { x, y, width, height }) {
  const tree = desk.x11('xwininfo', ['-root', '-tree']);
  const ids = [];
  for (const line of tree.split('\n')) {
    const m = line.match(/^\s+(0x[0-9a-f]+) .*\("[^"]+" "[^"]*"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$/);
    if (m && +m[2] === width && +m[3] === height && +m[4] === x && +m[5] === y) ids.push(m[1]);
  }
  return ids.filter((id) => desk.x11('xwininfo', ['-id', id]).includes('Map State: IsViewable'));
}

const near = (actual, expected, tolerance = 24) => actual.every((v, i) => Math.abs(v - expected[i]) <= tolerance);
const xdotool = (desk, args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: desk.display } });

async function clickButton(page, name) {
  await waitFor(`the button "${name}"`, () => page.evaluate((n) => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent === n && !b.disabled);
    button?.click();
    return Boolean(button);
  }, name));
}

const overlayGone = async (app, desk) => !(await labels(app)).includes('annotation') && windowsAt(desk, SECOND).length === 0;

before(async () => {
  if (skip) return;
  mkdirSync(shots, { recursive: true });
  shared.fake = await startFakeService();
  shared.desk = await startMonitors(MONITORS);
  const tag = Date.now().toString(36);
  const ann = `ann-${tag}@example.test`;
  const bob = `bob-${tag}@example.test`;
  const seeded = await shared.fake.control('POST', '/seed', {
    users: [{ email: ann, password: PASSWORD, nickname: 'ann' }, { email: bob, password: PASSWORD, nickname: 'bob' }],
    servers: [{ name: 'Studio', ownerEmail: ann, username: `studio_${tag}`, memberEmails: [bob], channels: [{ name: 'Lounge', type: 'voice' }] }],
  });
  shared.ann = await login(ann);
  shared.bob = await login(bob);
  const server = await api(shared.ann.token, 'GET', `/servers/${seeded.servers.Studio}`);
  shared.board = { channelId: server.channels.find((c) => c.name === 'Lounge').id, hostUserId: shared.ann.user.id, shareId: `share-${tag}` };
  shared.home = makeHome();
  shared.app = await startApp(harnessApp, { display: shared.desk.display, home: shared.home, wrapper: withKeyring, env: quietReceiver });
});
after(async () => {
  shared.viewer?.close();
  await shared.app?.stop();
  shared.home?.remove();
  await shared.desk?.stop();
  await shared.fake?.stop();
});

test('a viewer\'s strokes appear over the second monitor and the sharer\'s strokes there reach the viewer; Escape closes', { skip }, async () => {
  const { app, desk, board } = shared;
  const main = await pageOf(app, 'main');
  await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
  assert.deepEqual(await invoke(main, 'store_auth_token', { token: shared.ann.token }), { ok: true, value: null });
  // The sharer's screen tile, as the call stage places it, in the main window.
  const query = new URLSearchParams({ channel: board.channelId, host: board.hostUserId, share: board.shareId, me: board.hostUserId, label: 'ann' });
  await main.evaluate((q) => location.assign(`/test/harness/annotation.html?${q}`), query.toString());
  await waitFor('the tile connected to the whiteboard', () => main.evaluate(() =>
    document.querySelector('[data-region=screen-annotation]')?.getAttribute('data-status') === 'connected'), { timeout: 30000 });

  await clickButton(main, 'Draw over the desktop');
  await clickButton(main, 'Monitor 2 · 1280×720');
  const overlay = await pageOf(app, 'annotation');
  await waitFor('the overlay to be shown', async () => (await windowState(overlay)).visible && windowsAt(desk, SECOND).length === 1);

  // A viewer draws a thick green line across the middle of the shared frame.
  shared.viewer = await scriptedViewer(shared.bob.token, board);
  const points = [];
  for (let x = 0.2; x <= 0.8001; x += 0.05) points.push(Number(x.toFixed(2)), 0.5);
  const stroke = { stroke_id: 'viewer-line', color: '#4ade80', size: 12 };
  shared.viewer.send({ type: 'draw', ...stroke, points: points.slice(0, 8), done: false });
  shared.viewer.send({ type: 'commit', ...stroke, points });
  await waitFor('the stroke on the overlay page', () => overlay.evaluate(() =>
    document.querySelector('[data-region=annotation-overlay]')?.getAttribute('data-strokes') === '1'));

  // On the display itself: green along the line over the second monitor, nothing green elsewhere.
  const green = [0x4a, 0xde, 0x80];
  const onLine = [0.3, 0.5, 0.7].map((f) => [SECOND.x + Math.round(f * SECOND.width), Math.round(0.5 * SECOND.height)]);
  await waitFor('the line on the second monitor', () => {
    const px = grab(desk.display, SECOND);
    return onLine.every(([x, y]) => near(px.at(x, y), green));
  });
  const px = grab(desk.display, SECOND);
  assert.ok(!near(px.at(SECOND.x + 640, 200), green), 'above the line is not green');
  assert.ok(!near(px.at(SECOND.x + 100, 360), green), 'before the line starts is not green');
  const first = grab(desk.display, { x: 0, y: 0, width: 1920, height: 1080 });
  assert.ok(!near(first.at(Math.round(0.5 * 1920), 540), green), 'the first monitor has no stroke');
  screenshot(desk.display, join(shots, 'annotation-display.png'), { width: desk.width, height: desk.height });

  // The floating preview: the shell opens no second web window for a page, so it floats inside
  // the main window, with the stroke drawn on it.
  await clickButton(main, 'Floating annotation preview');
  const painted = await waitFor('the preview panel with the stroke', () => main.evaluate(() => {
    const panel = document.querySelector('[role=dialog][aria-label="Quorvale annotations"]');
    const c = panel?.querySelector('canvas');
    if (!c || c.width === 0) return 0;
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n++;
    return n > 200 && n;
  }));
  assert.ok(painted > 200);
  await main.screenshot({ path: join(shots, 'annotation-desktop-host.png') });

  // The sharer draws on the overlay with the real pointer: a vertical stroke reaches the viewer.
  const before = shared.viewer.received.length;
  const at = (fx, fy) => [String(SECOND.x + Math.round(fx * SECOND.width)), String(Math.round(fy * SECOND.height))];
  xdotool(desk, ['mousemove', ...at(0.6, 0.2)]);
  xdotool(desk, ['mousedown', '1']);
  for (let fy = 0.25; fy <= 0.8; fy += 0.05) xdotool(desk, ['mousemove', ...at(0.6, fy)]);
  xdotool(desk, ['mouseup', '1']);
  const committed = await waitFor('the sharer\'s stroke at the viewer', () => shared.viewer.received.slice(before)
    .find((m) => m.type === 'stroke_committed' && m.user_id === board.hostUserId));
  assert.ok(committed.points.length >= 8, `the stroke carries its points (${committed.points.length / 2})`);
  const xs = committed.points.filter((_, i) => i % 2 === 0);
  assert.ok(xs.every((x) => Math.abs(x - 0.6) < 0.01), 'drawn where the pointer went, in frame coordinates');
  await waitFor('both strokes on the overlay', () => overlay.evaluate(() =>
    document.querySelector('[data-region=annotation-overlay]')?.getAttribute('data-strokes') === '2'));
  await waitFor('the sharer\'s stroke on the display', () => {
    const p = grab(desk.display, SECOND).at(...at(0.6, 0.6).map(Number));
    return !near(p, [0, 0, 0], 4) && p[0] !== p[1];
  });
  screenshot(desk.display, join(shots, 'annotation-display-both.png'), { width: desk.width, height: desk.height });

  // Escape, pressed on the display, closes the overlay.
  xdotool(desk, ['key', 'Escape']);
  await waitFor('the overlay to close on Escape', () => overlayGone(app, desk));
  const after = grab(desk.display, SECOND);
  assert.ok(!onLine.some(([x, y]) => near(after.at(x, y), green)), 'the line is gone from the display');
});

test('an overlay whose main page says nothing closes itself after five seconds', { skip }, async () => {
  const { app, desk } = shared;
  const main = await pageOf(app, 'main');
  // States for another owner keep coming; they must not keep this overlay alive.
  await main.evaluate(() => {
    window.__foreign = setInterval(() => window.__QUORVALE_IPC__.invoke('plugin:event|emit_to',
      { target: 'annotation', event: 'screen-annotation-state', payload: { owner: 'someone-else', strokes: [], status: 'connected' } }), 300);
  });
  const started = Date.now();
  assert.deepEqual(await invoke(main, 'open_annotation', { monitorIndex: 1, owner: 'silent-owner' }), { ok: true, value: null });
  const overlay = await pageOf(app, 'annotation');
  await waitFor('the silent overlay to be shown', async () => (await windowState(overlay)).visible);
  await waitFor('the silent overlay to close itself', () => overlayGone(app, desk), { timeout: 20000 });
  const elapsed = Date.now() - started;
  await main.evaluate(() => clearInterval(window.__foreign));
  assert.ok(elapsed >= 5000, `closed after ${elapsed} ms, not before five seconds`);
});
