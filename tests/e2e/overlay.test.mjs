// The annotation overlay on a desktop with two monitors, a window manager and a compositing
// manager, checked from outside the application with X11 tools and screen pixels.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { binaries, makeHome, startApp, pageOf, labels, windowState, invoke, waitFor, quietReceiver, sleep, screenshot } from './lib/desktop.mjs';
import { startMonitors, grab } from './lib/monitors.mjs';

// Xorg itself needs root to start outside a login session.
const asRoot = process.getuid?.() === 0;
const MONITORS = [{ width: 1920, height: 1080 }, { width: 1280, height: 720 }];
const shared = {};

before(async () => {
  if (!asRoot) return;
  shared.desk = await startMonitors(MONITORS);
  shared.home = makeHome();
  shared.app = await startApp(binaries.silent, { display: shared.desk.display, home: shared.home, env: quietReceiver });
});
after(async () => {
  shared.later?.kill('SIGKILL');
  await shared.app?.stop();
  shared.home?.remove();
  await shared.desk?.stop();
});

// Mapped application windows (those with a window class) whose geometry is exactly the rectangle,
// by X window id.
function windowsAt(desk, { x, y, width, height }) {
  const tree = desk.x11('xwininfo', ['-root', '-tree']);
  const ids = [];
  for (const line of tree.split('\n')) {
    const m = line.match(/^\s+(0x[0-9a-f]+) .*\("[^"]+" "[^"]*"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$/);
    if (m && +m[2] === width && +m[3] === height && +m[4] === x && +m[5] === y) ids.push(m[1]);
  }
  return ids.filter((id) => desk.x11('xwininfo', ['-id', id]).includes('Map State: IsViewable'));
}

// Client windows from bottom to top, as the window manager stacks them.
function stacking(desk) {
  const text = desk.x11('xprop', ['-root', '_NET_CLIENT_LIST_STACKING']);
  return (text.split('#')[1] ?? '').split(',').map((s) => Number.parseInt(s.trim(), 16)).filter(Number.isFinite);
}

const near = (actual, expected, what) =>
  assert.ok(actual.every((v, i) => Math.abs(v - expected[i]) <= 8), `${what}: ${actual} is not ${expected}`);

test('the overlay covers the chosen monitor, stays on top and lets the desktop show through', { skip: !asRoot && 'needs root to start Xorg' }, async () => {
  const { desk, app } = shared;
  const main = await pageOf(app, 'main');
  const second = { x: MONITORS[0].width, y: 0, ...MONITORS[1] };

  assert.deepEqual((await invoke(main, 'annotation_monitors')).value, [
    { index: 0, width: 1920, height: 1080 },
    { index: 1, width: 1280, height: 720 },
  ]);

  assert.deepEqual(await invoke(main, 'open_annotation', { monitorIndex: 1, owner: 'call-7' }), { ok: true, value: null });
  const overlay = await pageOf(app, 'annotation');
  assert.equal((await windowState(overlay)).visible, false, 'the overlay starts hidden');
  assert.deepEqual(windowsAt(desk, second), [], 'nothing is on screen before the overlay page asks');

  // What the overlay page would draw: one opaque red mark in a corner, nothing elsewhere.
  await overlay.evaluate(() => {
    document.documentElement.style.background = 'transparent';
    document.body.style.background = 'transparent';
    document.body.replaceChildren();
    const mark = document.createElement('div');
    mark.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:200px;background:#ff0000';
    document.body.append(mark);
  });
  assert.deepEqual(await invoke(overlay, 'show_annotation'), { ok: true, value: null });
  await waitFor('the overlay to be shown and focused', async () => {
    const s = await windowState(overlay);
    return s.visible && s.focused;
  });
  const [overlayId] = await waitFor('the overlay over the second monitor', () => windowsAt(desk, second).length && windowsAt(desk, second));
  const states = desk.x11('xprop', ['-id', overlayId, '_NET_WM_STATE']);
  assert.match(states, /_NET_WM_STATE_ABOVE/);
  assert.match(states, /_NET_WM_STATE_SKIP_TASKBAR/);

  // Another program's window presented later, inside the overlay's monitor.
  const env = { ...process.env, DISPLAY: desk.display };
  shared.later = spawn('ffplay', ['-loglevel', 'error', '-an', '-noborder', '-window_title', 'presented-later',
    '-left', String(second.x + 100), '-top', '100', '-f', 'lavfi', '-i', 'color=c=0x00ff00:s=640x360'], { env, stdio: 'ignore' });
  const laterRect = { x: second.x + 100, y: 100, width: 640, height: 360 };
  const [laterId] = await waitFor('the later window', () => windowsAt(desk, laterRect).length && windowsAt(desk, laterRect));
  await sleep(500); // let the window manager settle its stacking and the compositor repaint

  const order = stacking(desk);
  const at = (id) => order.indexOf(Number.parseInt(id, 16));
  assert.ok(at(laterId) >= 0 && at(overlayId) > at(laterId),
    `the overlay is stacked above the later window (${order.map((w) => w.toString(16))})`);

  const shots = process.env.QUORVALE_SHOTS;
  if (shots) {
    mkdirSync(shots, { recursive: true });
    screenshot(desk.display, join(shots, 'overlay-two-monitors.png'), { width: desk.width, height: desk.height });
  }
  const px = grab(desk.display, second);
  near(px.at(second.x + 150, 150), [255, 0, 0], 'the overlay mark lies over the later window');
  near(px.at(second.x + 400, 300), [0, 255, 0], 'the later window shows through the transparent overlay');
  near(px.at(second.x + 50, 50), [255, 0, 0], 'the overlay mark in the monitor corner');
  assert.notDeepEqual(px.at(second.x + 1000, 600), [0, 0, 0], 'transparent parts are not painted black');
});

test('a close from an earlier owner leaves the overlay; its own owner closes it', { skip: !asRoot && 'needs root to start Xorg' }, async () => {
  const { desk, app } = shared;
  const main = await pageOf(app, 'main');
  const second = { x: MONITORS[0].width, y: 0, ...MONITORS[1] };

  assert.deepEqual(await invoke(main, 'close_annotation', { owner: 'call-6' }), { ok: true, value: null });
  await sleep(300);
  assert.ok((await labels(app)).includes('annotation'));
  assert.equal(windowsAt(desk, second).length, 1);

  assert.deepEqual(await invoke(main, 'close_annotation', { owner: 'call-7' }), { ok: true, value: null });
  await waitFor('the overlay to go', async () => !(await labels(app)).includes('annotation') && windowsAt(desk, second).length === 0);
});
