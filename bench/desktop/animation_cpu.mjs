// CPU per second of the application showing one small looping animation and a still page, next
// to Chromium showing the same pages, under Xvfb (software OpenGL, as on a machine without a GPU
// driver), at 1280x800 and 1920x1080. Not a test: it prints figures and ratios.
//
//   node bench/desktop/animation_cpu.mjs [path/to/quorvale]
//
// QSG_RHI_BACKEND=opengl in the environment keeps the application on OpenGL compositing (its
// behaviour before the software scene graph was chosen), for a before/after comparison.
//
// QUORVALE_QUICK_VIEW_PROBE=path/to/quick_view_probe (a bench target) adds the engine's Qt Quick view
// alone in a plain Qt Quick window showing the same pages, drawn in software as the application is:
// what the page costs without the shell's widget view, whose offscreen scene is painted into the
// window once more on every frame.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, makeHome, startApp, pageOf, invoke, waitFor, sleep } from '../../tests/e2e/lib/desktop.mjs';
import { cpuPercent } from './cpu.mjs';
import { pages, asDocument } from './pages.mjs';

const app = process.argv[2] ?? process.env.QUORVALE_APP ?? 'build/bench/bin/quorvale';
const SIZES = [[1280, 800], [1920, 1080]];
const WARM_UP = 3;
const MEASURE = 8;

async function measureApp(width, height) {
  const display = await startDisplay({ width, height });
  const home = makeHome();
  const run = await startApp(app, { display: display.display, home });
  try {
    const main = await pageOf(run, 'main');
    await invoke(main, 'close_splashscreen');
    // The window fills the screen, as a maximised window would.
    const id = await waitFor('the main window', () => execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Quorvale'],
      { env: { ...process.env, DISPLAY: display.display }, encoding: 'utf8' }).trim().split('\n').at(-1));
    execFileSync('xdotool', ['windowsize', '--sync', id, String(width), String(height)], { env: { ...process.env, DISPLAY: display.display } });
    const out = {};
    for (const [name, page] of Object.entries(pages)) {
      await main.evaluate((p) => {
        document.head.innerHTML = `<style>${p.style}</style>`;
        document.body.className = '';
        document.body.innerHTML = p.body;
      }, page);
      await sleep(WARM_UP * 1000);
      out[name] = await cpuPercent(run.proc.pid, display.pid, MEASURE);
    }
    return out;
  } finally {
    await run.stop();
    home.remove();
    await display.stop();
  }
}

async function measureChromium(width, height) {
  const dir = mkdtempSync(join(tmpdir(), 'quorvale-bench-chromium-'));
  const display = await startDisplay({ width, height });
  const out = {};
  try {
    for (const [name, page] of Object.entries(pages)) {
      const file = join(dir, `${name}.html`);
      writeFileSync(file, asDocument(page));
      const browser = spawn('chromium', ['--no-sandbox', '--disable-gpu', `--user-data-dir=${join(dir, `profile-${name}`)}`,
        '--no-first-run', '--no-default-browser-check', '--window-position=0,0', `--window-size=${width},${height}`,
        `--app=file://${file}`], { env: { ...process.env, DISPLAY: display.display }, stdio: 'ignore' });
      try {
        await sleep((WARM_UP + 2) * 1000);
        out[name] = await cpuPercent(browser.pid, display.pid, MEASURE);
      } finally {
        const gone = new Promise((r) => browser.once('exit', r));
        browser.kill('SIGTERM');
        await gone;
      }
    }
    return out;
  } finally {
    await display.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

// The probe in a Qt Quick window on a screen of its own, the same software drawing as the application.
async function measureProbe(probe, width, height) {
  const dir = mkdtempSync(join(tmpdir(), 'quorvale-bench-probe-'));
  const display = await startDisplay({ width, height });
  const out = {};
  try {
    for (const [name, page] of Object.entries(pages)) {
      const file = join(dir, `${name}.html`);
      writeFileSync(file, asDocument(page));
      const view = spawn(probe, [`file://${file}`, String(width), String(height)], {
        env: { ...process.env, DISPLAY: display.display, QT_QPA_PLATFORM: 'xcb', QT_QUICK_BACKEND: 'software',
          QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu', QTWEBENGINE_DISABLE_SANDBOX: '1', XDG_RUNTIME_DIR: dir },
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      let stderr = '';
      view.stderr.on('data', (d) => (stderr += d));
      const gone = new Promise((r) => view.once('exit', r));
      try {
        await sleep((WARM_UP + 2) * 1000);
        if (view.exitCode !== null) throw new Error(`the Qt Quick view probe ended: ${stderr.trim().split('\n').at(-1)}`);
        out[name] = await cpuPercent(view.pid, display.pid, MEASURE);
      } finally {
        view.kill('SIGTERM');
        await gone;
      }
    }
    return out;
  } finally {
    await display.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

const probe = process.env.QUORVALE_QUICK_VIEW_PROBE;
const pct = (v) => `${v.toFixed(0).padStart(4)} %`;
console.log(`CPU per second of wall time (one core = 100 %), ${MEASURE} s per figure; X server in brackets`);
console.log(`application backend: ${process.env.QSG_RHI_BACKEND ? `forced ${process.env.QSG_RHI_BACKEND}` : 'as the application chooses'}`);
for (const [width, height] of SIZES) {
  const ours = await measureApp(width, height);
  const quick = probe ? await measureProbe(probe, width, height) : null;
  const chromium = await measureChromium(width, height);
  for (const name of Object.keys(pages)) {
    const ratio = (v) => (chromium[name].app > 0.5 ? `${(v / chromium[name].app).toFixed(2)}x` : '-');
    console.log(`${width}x${height} ${name.padEnd(8)} application ${pct(ours[name].app)} (${pct(ours[name].x)})  ` +
      (quick ? `quick view ${pct(quick[name].app)} (${pct(quick[name].x)}) ratio ${ratio(quick[name].app)}  ` : '') +
      `chromium ${pct(chromium[name].app)} (${pct(chromium[name].x)})  ratio ${ratio(ours[name].app)}`);
  }
}
