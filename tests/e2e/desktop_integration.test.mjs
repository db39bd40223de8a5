// The application as a desktop meets it: what `cmake --install` puts under a prefix, and the
// real windows as the window manager sees them (X11 tools on a desktop with a window manager).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { binaries, makeHome, startApp, pageOf, invoke, waitFor } from './lib/desktop.mjs';
import { startMonitors } from './lib/monitors.mjs';

const buildDir = process.env.QUORVALE_BUILD_DIR;
// The name the notifications give as their desktop entry.
const APP_ID = 'app.quorvale.desktop';
const ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512];

// Width and height from a PNG's header.
function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', `${file} is a PNG`);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test('cmake --install puts the program, its desktop entry and its icon in every standard size under the prefix', { skip: !buildDir && 'needs QUORVALE_BUILD_DIR' }, () => {
  const prefix = mkdtempSync(join(tmpdir(), 'quorvale-install-'));
  try {
    execFileSync('cmake', ['--install', buildDir, '--prefix', prefix], { stdio: 'pipe' });
    const program = join(prefix, 'bin', 'quorvale');
    assert.ok(statSync(program).mode & 0o111, 'the program is executable');

    const entryFile = join(prefix, 'share', 'applications', `${APP_ID}.desktop`);
    execFileSync('desktop-file-validate', [entryFile], { stdio: 'pipe' });
    const entry = Object.fromEntries(readFileSync(entryFile, 'utf8').split('\n').filter((l) => l.includes('='))
      .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
    assert.equal(entry.Type, 'Application');
    assert.equal(entry.Name, 'Quorvale');
    assert.equal(entry.Exec, 'quorvale');
    assert.equal(entry.Icon, APP_ID);

    for (const size of ICON_SIZES) {
      const icon = join(prefix, 'share', 'icons', 'hicolor', `${size}x${size}`, 'apps', `${APP_ID}.png`);
      assert.deepEqual(pngSize(icon), [size, size], icon);
    }
    assert.ok(existsSync(join(prefix, 'share', 'icons', 'hicolor', 'scalable', 'apps', `${APP_ID}.svg`)));
  } finally {
    rmSync(prefix, { recursive: true, force: true });
  }
});

// Xorg itself needs root to start outside a login session.
const asRoot = process.getuid?.() === 0;
const shared = {};
before(async () => {
  if (!asRoot) return;
  shared.desk = await startMonitors([{ width: 1920, height: 1080 }], { compositor: false });
});
after(async () => {
  shared.other?.kill('SIGKILL');
  await shared.app?.stop();
  shared.home?.remove();
  await shared.desk?.stop();
});

// The application's mapped top-level windows (those the window manager lists), by X window id,
// with their size as the window manager gave it.
function appWindows(desk, pid) {
  const list = desk.x11('xprop', ['-root', '_NET_CLIENT_LIST']).split('#')[1] ?? '';
  const out = [];
  for (const id of list.split(',').map((s) => s.trim()).filter(Boolean)) {
    const owner = desk.x11('xprop', ['-id', id, '_NET_WM_PID']).match(/= (\d+)/)?.[1];
    if (!owner || !isOurs(Number(owner), pid)) continue;
    const info = desk.x11('xwininfo', ['-id', id]);
    out.push({ id, width: Number(info.match(/Width: (\d+)/)[1]), height: Number(info.match(/Height: (\d+)/)[1]) });
  }
  return out;
}

// The application runs inside a D-Bus session wrapper: its windows belong to a child of `root`.
function isOurs(pid, root) {
  for (let p = pid, depth = 0; p > 1 && depth < 16; depth++) {
    if (p === root) return true;
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      p = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    } catch {
      return false;
    }
  }
  return false;
}

const stacking = (desk) => (desk.x11('xprop', ['-root', '_NET_CLIENT_LIST_STACKING']).split('#')[1] ?? '')
  .split(',').map((s) => Number.parseInt(s.trim(), 16)).filter(Number.isFinite);

// The sizes of the icons a window carries, e.g. ["16x16", "32x32"].
const iconSizes = (desk, id) => [...desk.x11('xprop', ['-id', id, '_NET_WM_ICON']).matchAll(/Icon \((\d+) x (\d+)\)/g)]
  .map((m) => `${m[1]}x${m[2]}`);

// Asks the window manager for another size, as a user dragging the border would.
function askSize(desk, id, width, height) {
  desk.x11('xdotool', ['windowsize', id, String(width), String(height)]);
}

// The splash stays for at most 12 s before the fallback reveal replaces it: its checks start the
// application afresh if a slow machine let that happen first.
async function withSplash(desk, check) {
  for (let attempt = 1; ; attempt++) {
    shared.home = makeHome();
    shared.app = await startApp(binaries.silent, { display: desk.display, home: shared.home });
    try {
      const splash = await waitFor('the splash window', () => appWindows(desk, shared.app.proc.pid)
        .find((w) => w.width === 440 && w.height === 300), { timeout: 30000 });
      await check(splash);
      const main = await pageOf(shared.app, 'main');
      if (!(await main.evaluate(() => document.visibilityState === 'visible'))) return;
      if (attempt === 3) throw new Error('the splash was replaced before its checks ended, three times');
    } finally {
      await shared.app.stop();
      shared.app = undefined;
      shared.home.remove();
    }
  }
}

test('the splash is above other windows, out of the task bar, fixed in size and carries the icon', { skip: !asRoot && 'needs root to start Xorg' }, async () => {
  const { desk } = shared;
  await withSplash(desk, async (splash) => {
    await waitFor('the window manager to take the splash on', () => {
      const state = desk.x11('xprop', ['-id', splash.id, '_NET_WM_STATE']);
      return state.includes('_NET_WM_STATE_ABOVE') && state.includes('_NET_WM_STATE_SKIP_TASKBAR');
    });
    const hints = desk.x11('xprop', ['-id', splash.id, 'WM_NORMAL_HINTS']);
    assert.match(hints, /minimum size: 440 by 300/);
    assert.match(hints, /maximum size: 440 by 300/);
    assert.deepEqual(iconSizes(desk, splash.id), ['16x16', '24x24', '32x32', '48x48', '64x64', '128x128']);

    // Another program's window, activated over it: the splash stays on top.
    shared.other = spawn('xmessage', ['-geometry', '800x600+0+0', 'another program'], {
      env: { ...process.env, DISPLAY: desk.display }, stdio: 'ignore' });
    const other = await waitFor('the other window', () => {
      const ids = (desk.x11('xprop', ['-root', '_NET_CLIENT_LIST']).split('#')[1] ?? '').split(',').map((s) => s.trim());
      return ids.find((id) => id && desk.x11('xprop', ['-id', id, 'WM_CLASS']).includes('Xmessage'));
    });
    desk.x11('xdotool', ['windowactivate', '--sync', other]);
    await waitFor('the other window to be stacked', () => stacking(desk).includes(Number.parseInt(other, 16)));
    const order = stacking(desk);
    assert.ok(order.indexOf(Number.parseInt(splash.id, 16)) > order.indexOf(Number.parseInt(other, 16)),
      `the splash above the active window: ${order}`);
    shared.other.kill('SIGKILL');
    shared.other = undefined;

    askSize(desk, splash.id, 900, 700);
    // The window manager answers at once; a moment lets a wrong answer show.
    await new Promise((r) => setTimeout(r, 500));
    const after = appWindows(desk, shared.app.proc.pid).find((w) => w.id === splash.id);
    assert.deepEqual([after.width, after.height], [440, 300]);
  });
});

test('main keeps its minimum size and carries the icon', { skip: !asRoot && 'needs root to start Xorg' }, async () => {
  const { desk } = shared;
  shared.home = makeHome();
  shared.app = await startApp(binaries.silent, { display: desk.display, home: shared.home });
  const page = await pageOf(shared.app, 'main');
  assert.deepEqual(await invoke(page, 'close_splashscreen'), { ok: true, value: null });
  const main = await waitFor('main on screen', () => appWindows(desk, shared.app.proc.pid)
    .find((w) => w.width === 1280 && w.height === 800), { timeout: 30000 });
  assert.match(desk.x11('xprop', ['-id', main.id, 'WM_NORMAL_HINTS']), /minimum size: 800 by 560/);
  assert.doesNotMatch(desk.x11('xprop', ['-id', main.id, '_NET_WM_STATE']), /SKIP_TASKBAR|_ABOVE/);
  assert.deepEqual(iconSizes(desk, main.id), ['16x16', '24x24', '32x32', '48x48', '64x64', '128x128']);

  askSize(desk, main.id, 400, 300);
  const smallest = await waitFor('the window manager to answer', () => {
    const w = appWindows(desk, shared.app.proc.pid).find((x) => x.id === main.id);
    return w.width !== 1280 || w.height !== 800 ? w : null;
  }).catch(() => appWindows(desk, shared.app.proc.pid).find((x) => x.id === main.id));
  assert.deepEqual([smallest.width, smallest.height], [800, 560], 'held at its minimum size');
  askSize(desk, main.id, 1000, 700);
  await waitFor('a larger size to be taken', () => {
    const w = appWindows(desk, shared.app.proc.pid).find((x) => x.id === main.id);
    return w.width === 1000 && w.height === 700;
  });
});
