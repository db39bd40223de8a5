// Drawing over the desktop from a real call in the real application, on a desktop with two
// monitors: the member shares the screen, the own screen tile of the call stage opens the overlay
// on the second monitor, a viewer's stroke (a scripted whiteboard client against the fake
// service) appears on that monitor's pixels, the sharer's own pointer strokes there reach the
// viewer, and Escape, the end of the share and a silent main page close the overlay. Runs in a
// private network namespace (calls gather every local address).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { networkInterfaces } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { binaries, makeHome, startApp, pageOf, labels, windowState, invoke, waitFor, screenshot } from './lib/desktop.mjs';
import { startMonitors, grab } from './lib/monitors.mjs';
import { startFakeService, api, seedStudio, SERVICE_PORT } from '../../web/test/fake-service/desktop.mjs';

const asRoot = process.getuid?.() === 0;
const loopbackOnly = Object.keys(networkInterfaces()).every((name) => name === 'lo');
const skip = (!asRoot && 'needs root to start Xorg') || (!loopbackOnly && 'calls run in a private network namespace (unshare -n)');
const MONITORS = [{ width: 1920, height: 1080 }, { width: 1280, height: 720 }];
const SECOND = { x: MONITORS[0].width, y: 0, ...MONITORS[1] };
const web = resolve(fileURLToPath(new URL('../../web', import.meta.url)));
const WebSocket = createRequire(join(web, 'package.json'))('ws');
const withKeyring = [join(resolve(import.meta.dirname, '../unit/session'), 'with_keyring.sh')];
const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
// Fake camera and microphone; the shell answers the capture prompt itself.
const ENGINE_FLAGS = '--disable-gpu --use-fake-device-for-media-stream --allow-loopback-in-peer-connection';
const shared = {};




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
const overlayGone = async (app, desk) => !(await labels(app)).includes('annotation') && windowsAt(desk, SECOND).length === 0;
const overlayStrokes = (overlay) => overlay.evaluate(() => document.querySelector('[data-region=annotation-overlay]')?.getAttribute('data-strokes'));

async function click(page, selector, text) {
  await waitFor(`${text ?? selector}`, () => page.evaluate((s, t) => {
    const el = [...document.querySelectorAll(s)].find((e) => (t === undefined || e.textContent.includes(t)) && !e.disabled);
    el?.click();
    return Boolean(el);
  }, selector, text), { timeout: 30000 });
}

before(async () => {
  if (skip) return;
  mkdirSync(shots, { recursive: true });
  shared.fake = await startFakeService();
  shared.desk = await startMonitors(MONITORS);
  Object.assign(shared, await seedStudio(shared.fake));
  shared.home = makeHome();
  shared.app = await startApp(binaries.app, { display: shared.desk.display, home: shared.home, wrapper: withKeyring, env: { QTWEBENGINE_CHROMIUM_FLAGS: ENGINE_FLAGS } });
});
after(async () => {
  shared.viewer?.close();
  await shared.app?.stop();
  shared.home?.remove();
  await shared.desk?.stop();
  await shared.fake?.stop();
});

test('the sharer of a call draws over the second monitor with a viewer', { skip }, async () => {
  const { app, desk, call, fake } = shared;
  const main = await pageOf(app, 'main');
  await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 20000 });
  assert.deepEqual(await invoke(main, 'store_auth_token', { token: shared.ann.token }), { ok: true, value: null });
  await main.evaluate((path) => location.assign(path), `/s/${call.handle}/c/${call.general}`);
  await waitFor('the signed-in shell with its socket', () => main.evaluate(() =>
    document.querySelector('[data-region="shell"]')?.getAttribute('data-socket') === 'connected'), { timeout: 30000 });
  const entry = `[data-region="channel-sidebar"] [data-channel="${call.lounge}"]`;
  await main.waitForSelector(entry);
  await main.click(entry, { clickCount: 2 });
  await waitFor('the call to be joined', () => main.evaluate(() =>
    document.querySelector('[data-region="voice-controls"]')?.getAttribute('data-state') === 'joined'), { timeout: 30000 });

  // Share the screen: the whole display.
  await click(main, '[data-action="voice-screen"]');
  await waitFor('the share chooser', () => main.evaluate(() => document.querySelector('[data-region="share-chooser"]') !== null));
  if (await main.evaluate(() => document.querySelector('[data-region="share-chooser"]').getAttribute('data-step') === 'source')) {
    await click(main, '[data-region="share-chooser"] button', 'Computer screen');
  }
  await click(main, '[data-region="share-chooser"] [data-option="no-sound"]');
  await waitFor('the own screen tile with its whiteboard', () => main.evaluate(() =>
    document.querySelector('[data-kind="screen"] [data-region=screen-annotation]')?.getAttribute('data-status') === 'connected'), { timeout: 60000 });

  // The tile's desktop drawing, on the second monitor.
  await click(main, '[data-kind="screen"] button', 'Draw over the desktop');
  await click(main, '[data-kind="screen"] button', 'Monitor 2 · 1280×720');
  const overlay = await pageOf(app, 'annotation');
  await waitFor('the overlay to be shown', async () => (await windowState(overlay)).visible && windowsAt(desk, SECOND).length === 1);

  // The board the tile joined, as the service knows it; a viewer joins the same one.
  const [board] = await waitFor('the sharer\'s board', async () => {
    const boards = await fake.whiteboard.boards();
    return boards.filter((b) => b.hostUserId === shared.ann.user.id).length === 1 && boards;
  });
  const ticket = await api(shared.bob.token, 'POST', '/gateway/whiteboard/ticket', { channelId: board.channelId, hostUserId: board.hostUserId, screenShareSessionId: board.shareId });
  const socket = new WebSocket(`ws://127.0.0.1:${SERVICE_PORT}${ticket.gatewayUrl}?v=1&encoding=json&ticket=${ticket.ticket}`);
  shared.viewer = socket;
  const received = [];
  socket.on('message', (data) => received.push(JSON.parse(String(data))));
  await new Promise((r, j) => { socket.once('open', r); socket.once('error', j); });
  const points = [];
  for (let x = 0.2; x <= 0.8001; x += 0.05) points.push(Number(x.toFixed(2)), 0.5);
  const stroke = { stroke_id: 'viewer-line', color: '#4ade80', size: 12 };
  socket.send(JSON.stringify({ type: 'draw', ...stroke, points: points.slice(0, 8), done: false }));
  socket.send(JSON.stringify({ type: 'commit', ...stroke, points }));

  // On the display itself: green along the line over the second monitor, nowhere else.
  const green = [0x4a, 0xde, 0x80];
  const onLine = [0.3, 0.5, 0.7].map((f) => [SECOND.x + Math.round(f * SECOND.width), Math.round(0.5 * SECOND.height)]);
  await waitFor('the line on the second monitor', () => {
    const px = grab(desk.display, SECOND);
    return onLine.every(([x, y]) => near(px.at(x, y), green));
  }, { timeout: 30000 });
  const px = grab(desk.display, SECOND);
  assert.ok(!near(px.at(SECOND.x + 640, 200), green), 'above the line is not green');
  assert.ok(!near(px.at(SECOND.x + 100, 360), green), 'before the line starts is not green');
  screenshot(desk.display, join(shots, 'annotation-call-display.png'), { width: desk.width, height: desk.height });

  // The floating preview: the shell opens no second web window for a page, so it floats inside
  // the main window, with the stroke drawn on it.
  await click(main, '[data-kind="screen"] button', 'Floating annotation preview');
  await waitFor('the preview panel with the stroke', () => main.evaluate(() => {
    const c = document.querySelector('[role=dialog][aria-label="Quorvale annotations"] canvas');
    if (!c || c.width === 0) return false;
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n++;
    return n > 200;
  }));
  await main.screenshot({ path: join(shots, 'annotation-call-host.png') });

  // The sharer draws on the overlay with the real pointer: a vertical stroke reaches the viewer.
  const at = (fx, fy) => [String(SECOND.x + Math.round(fx * SECOND.width)), String(Math.round(fy * SECOND.height))];
  const before = received.length;
  const path = [];
  for (let fy = 0.25; fy <= 0.8; fy += 0.05) path.push(fy);
  xdotool(desk, ['mousemove', ...at(0.6, 0.2)]);
  xdotool(desk, ['mousedown', '1']);
  for (const fy of path) xdotool(desk, ['mousemove', ...at(0.6, fy)]);
  xdotool(desk, ['mouseup', '1']);
  const committed = await waitFor('the sharer\'s stroke at the viewer', () => received.slice(before)
    .find((m) => m.type === 'stroke_committed' && m.user_id === shared.ann.user.id));
  // How many of the pointer's moves become points depends on the window system: a loaded display
  // merges queued motion into one event, and the engine delivers moves once per frame. What the
  // stroke must carry is the path itself: from the press to the last move, downwards, at the
  // pointer's column.
  const xs = committed.points.filter((_, i) => i % 2 === 0);
  const ys = committed.points.filter((_, i) => i % 2 === 1);
  const along = `${xs.length} points: ${JSON.stringify(committed.points)}`;
  assert.ok(xs.length >= 2, `the stroke carries more than its press (${along})`);
  assert.ok(xs.every((x) => Math.abs(x - 0.6) < 0.01), `drawn where the pointer went, in frame coordinates (${along})`);
  assert.ok(Math.abs(ys[0] - 0.2) < 0.01 && Math.abs(ys.at(-1) - path.at(-1)) < 0.01, `from the press to the last move (${along})`);
  assert.ok(ys.every((y, i) => i === 0 || y >= ys[i - 1]), `in the order the pointer went (${along})`);
  await waitFor('both strokes on the overlay', async () => (await overlayStrokes(overlay)) === '2');
  screenshot(desk.display, join(shots, 'annotation-call-display-both.png'), { width: desk.width, height: desk.height });

  // Escape, pressed on the display, closes the overlay; the tile opens it again. The window manager
  // hands the overlay the keyboard on the pointer's press, which a loaded machine may not have done
  // yet when the key comes, or may have lost: a middle press, which draws nothing, asks again.
  await waitFor('the overlay to have the keyboard', async () => {
    if (await overlay.evaluate(() => document.hasFocus())) return true;
    xdotool(desk, ['click', '2']);
    return false;
  }, { interval: 2000 });
  xdotool(desk, ['key', 'Escape']);
  await waitFor('the overlay to close on Escape', () => overlayGone(app, desk));
  assert.ok(!onLine.some(([x, y]) => near(grab(desk.display, SECOND).at(x, y), green)), 'the line is gone from the display');
  await click(main, '[data-kind="screen"] button', 'Draw over the desktop');
  await click(main, '[data-kind="screen"] button', 'Monitor 2 · 1280×720');
  const again = await pageOf(app, 'annotation');
  await waitFor('the overlay with both strokes again', async () => (await overlayStrokes(again)) === '2' && windowsAt(desk, SECOND).length === 1);

  // Ending the share closes it.
  await click(main, '[data-action="voice-screen"]');
  await waitFor('the overlay to close with the share', () => overlayGone(app, desk));
});

test('an overlay whose main page says nothing closes itself after five seconds', { skip }, async () => {
  const { app, desk } = shared;
  const main = await pageOf(app, 'main');
  // States for another owner keep coming; they must not keep this overlay alive.
  await main.evaluate(() => {
    window.__foreign = setInterval(() => window.__QUORVALE_IPC__.invoke('plugin:event|emit_to',
      { target: 'annotation', event: 'screen-annotation-state', payload: { owner: 'someone-else', strokes: [], status: 'connected' } }).catch(() => {}), 300);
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
