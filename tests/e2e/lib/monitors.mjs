// A desktop with several monitors, a window manager and a compositing manager. Xvfb offers one
// output only, so this runs Xorg with its dummy video driver, whose outputs RandR can switch on
// and place one by one. Everything started here is stopped by process id.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './desktop.mjs';

const xorgConf = (width, height) => `
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual ${width} ${height}
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
`;

function stop(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  const gone = new Promise((r) => proc.once('exit', r));
  proc.kill('SIGTERM');
  const timer = setTimeout(() => proc.kill('SIGKILL'), 5000);
  return gone.finally(() => clearTimeout(timer));
}

const x11 = (display, command, args) =>
  execFileSync(command, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });

// `monitors`: [{ width, height }], placed left to right, top edges aligned. Each size must be one
// of the dummy driver's standard modes (1920x1080, 1280x720, 1024x768, …).
export async function startMonitors(monitors, { windowManager = true, compositor = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'quorvale-xorg-'));
  const confDir = join(dir, 'conf.d');
  mkdirSync(confDir);
  const width = monitors.reduce((sum, m) => sum + m.width, 0);
  const height = Math.max(...monitors.map((m) => m.height));
  writeFileSync(join(dir, 'xorg.conf'), xorgConf(width, height));

  const started = [];
  const xorg = spawn('Xorg', ['-displayfd', '3', '-config', join(dir, 'xorg.conf'), '-configdir', confDir,
    '-logfile', join(dir, 'Xorg.log'), '-noreset', '-nolisten', 'tcp', '-novtswitch', '-sharevts'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  started.push(xorg);
  const stopAll = async () => {
    for (const proc of started.reverse()) await stop(proc);
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const number = await new Promise((resolve, reject) => {
      let text = '';
      xorg.stdio[3].on('data', (d) => {
        text += d;
        if (text.includes('\n')) resolve(text.trim());
      });
      xorg.once('exit', (code) => reject(new Error(`Xorg exited with ${code}`)));
    });
    const display = `:${number}`;

    let x = 0;
    monitors.forEach((m, i) => {
      const output = `DUMMY${i}`;
      const mode = `${m.width}x${m.height}`;
      if (i > 0) x11(display, 'xrandr', ['--addmode', output, mode]);
      x11(display, 'xrandr', ['--output', output, '--mode', mode, '--pos', `${x}x0`]);
      x += m.width;
    });

    const env = { ...process.env, DISPLAY: display };
    if (windowManager) {
      started.push(spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' }));
      await waitFor('the window manager', () => x11(display, 'xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).includes('window id'));
    }
    if (compositor) {
      // It owns the compositing selection within milliseconds; the application takes far longer
      // to show a window.
      started.push(spawn('xcompmgr', ['-n'], { env, stdio: 'ignore' }));
    }
    return { display, width, height, x11: (command, args) => x11(display, command, args), stop: stopAll };
  } catch (e) {
    await stopAll();
    throw e;
  }
}

// Raw RGB pixels of a rectangle of the screen: { at(x, y) → [r, g, b] } in screen coordinates.
export function grab(display, { x, y, width, height }) {
  const data = execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'x11grab', '-video_size', `${width}x${height}`,
    '-i', `${display}+${x},${y}`, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 64 << 20 });
  return {
    at(px, py) {
      const o = ((py - y) * width + (px - x)) * 3;
      return [data[o], data[o + 1], data[o + 2]];
    },
  };
}
