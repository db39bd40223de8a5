// What a screen share of the application gives on a Wayland desktop: a headless Weston with
// XWayland stands in for the session, and the application is run three ways (native Wayland with
// and without XWayland, and as an X11 client under XWayland). For each it prints how
// getDisplayMedia ended and saves the compositor's own picture next to the picture the share
// carries. Not part of the test command: it needs `weston`, `xwayland` and `qt6-wayland`, which
// only this investigation uses.
//   QUORVALE_SILENT_APP=build/…/bin/quorvale-silent-test node tests/e2e/wayland_share_probe.mjs [out-dir]
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, chmodSync, writeFileSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { binaries, startApp, makeHome, pageOf, invoke, waitFor, sleep } from './lib/desktop.mjs';

const out = process.argv[2] ?? '/tmp/quorvale-wayland-probe';
mkdirSync(out, { recursive: true });
const run = mkdtempSync(join(tmpdir(), 'quorvale-weston-'));
chmodSync(run, 0o700);
const socket = join(run, 'wl-probe');

// --debug lets weston-screenshooter read the output; pixman so that there is a picture to read.
const weston = spawn('weston', ['--debug', '--use-pixman', '--backend=headless-backend.so', '--width=1920', '--height=1080',
  '--xwayland', '--socket=wl-probe', '--idle-time=0'], { env: { ...process.env, XDG_RUNTIME_DIR: run }, stdio: ['ignore', 'ignore', 'pipe'] });
let westonLog = '';
weston.stderr.on('data', (d) => (westonLog += d));
const xDisplay = await waitFor('weston and its XWayland display', () => westonLog.match(/xserver listening on display (:\d+)/)?.[1]);

const modes = {
  'wayland, no X': { QT_QPA_PLATFORM: 'wayland', DISPLAY: '' },
  'wayland, XWayland present': { QT_QPA_PLATFORM: 'wayland', DISPLAY: xDisplay },
  'X11 client on XWayland': { QT_QPA_PLATFORM: 'xcb', DISPLAY: xDisplay },
};

function compositorPicture(file) {
  execFileSync('weston-screenshooter', [], { cwd: run, timeout: 10000, env: { ...process.env, XDG_RUNTIME_DIR: run, WAYLAND_DISPLAY: 'wl-probe' } });
  const shot = readdirSync(run).find((f) => f.startsWith('wayland-screenshot'));
  renameSync(join(run, shot), file);
}

try {
  for (const [name, env] of Object.entries(modes)) {
    const home = makeHome();
    const app = await startApp(binaries.silent, {
      display: env.DISPLAY,
      home,
      env: { ...env, WAYLAND_DISPLAY: socket, XDG_SESSION_TYPE: 'wayland', QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' },
    });
    try {
      const main = await pageOf(app, 'main');
      await invoke(main, 'close_splashscreen');
      await main.evaluate(() => {
        document.body.innerHTML = '';
        document.body.style.cssText = 'margin:0;height:100vh;background:linear-gradient(90deg,#d02020 50%,#2040e0 50%)';
      });
      await sleep(1000);
      const result = await main.evaluate(async () => {
        try {
          const stream = await navigator.mediaDevices.getDisplayMedia({ video: true });
          const track = stream.getVideoTracks()[0];
          const reader = new MediaStreamTrackProcessor({ track }).readable.getReader();
          let frame;
          for (let i = 0; i < 5; i++) {
            const { value } = await reader.read();
            frame?.close();
            frame = value;
          }
          const canvas = new OffscreenCanvas(frame.displayWidth, frame.displayHeight);
          const g = canvas.getContext('2d');
          g.drawImage(frame, 0, 0);
          frame.close();
          const { data } = g.getImageData(0, 0, canvas.width, canvas.height);
          let lit = 0;
          for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] > 60) lit++;
          const png = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
          track.stop();
          return { outcome: 'granted', size: [canvas.width, canvas.height], litShare: lit / (data.length / 4), png: Array.from(png) };
        } catch (e) {
          return { outcome: 'refused', name: e.name, message: e.message };
        }
      });
      const slug = name.replace(/[^a-z0-9]+/gi, '-').toLowerCase();
      compositorPicture(join(out, `${slug}-compositor.png`));
      if (result.png) writeFileSync(join(out, `${slug}-shared.png`), Buffer.from(result.png));
      delete result.png;
      console.log(`${name}: ${JSON.stringify(result)}`);
    } finally {
      await app.stop();
      home.remove();
    }
  }
} finally {
  weston.kill('SIGTERM');
  await new Promise((r) => (weston.exitCode !== null ? r() : weston.once('exit', r)));
  rmSync(run, { recursive: true, force: true });
}
