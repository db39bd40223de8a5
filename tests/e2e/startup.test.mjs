// Start-up and reveal, as the user meets them: the splash first, then the main window, whether
// the web client says it is ready, a second launch asks, or nothing happens for 12 seconds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  binaries, startDisplay, makeHome, startApp, launch, pageOf, labels, windowState, invoke, waitFor, sleep, screenshot,
} from './lib/desktop.mjs';
import * as desktop from './lib/desktop.mjs';

const shots = process.env.QUORVALE_SHOTS ?? '/tmp/quorvale-shots';
mkdirSync(shots, { recursive: true });

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

const withApp = (binary, fn) => desktop.withApp(binary, display.display, fn);

test('the splash is shown and main is hidden until the web client says it is ready', async () => {
  await withApp(binaries.silent, async (app) => {
    const splash = await pageOf(app, 'splashscreen');
    const main = await pageOf(app, 'main');
    assert.deepEqual(await labels(app), ['main', 'splashscreen']);
    assert.equal((await windowState(splash)).visible, true);
    assert.equal((await windowState(main)).visible, false);
    screenshot(display.display, join(shots, 'splash.png'));

    assert.deepEqual(await invoke(main, 'close_splashscreen'), { ok: true, value: null });
    await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'));
    await waitFor('main to be shown and focused', async () => {
      const s = await windowState(main);
      return s.visible && s.focused;
    });
  });
});

test('the real web client reveals main by itself', async () => {
  await withApp(binaries.app, async (app) => {
    const main = await pageOf(app, 'main');
    await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'), { timeout: 10000 });
    await waitFor('main to be shown and focused', async () => {
      const s = await windowState(main);
      return s.visible && s.focused;
    });
    await sleep(500);
    screenshot(display.display, join(shots, 'main-revealed.png'));
  });
});

test('a main page that never signals is revealed by the 12 s fallback', async () => {
  await withApp(binaries.silent, async (app) => {
    const main = await pageOf(app, 'main');
    const started = Date.now();
    await sleep(5000);
    assert.equal((await windowState(main)).visible, false, 'main must stay hidden well before the fallback');
    assert.ok((await labels(app)).includes('splashscreen'));
    await waitFor('the fallback reveal', async () => (await windowState(main)).visible, { timeout: 20000 });
    assert.ok(Date.now() - started > 6000);
    await waitFor('the splash to close', async () => !(await labels(app)).includes('splashscreen'));
  });
});

test('a second launch hands over to the first, which reveals main', async () => {
  await withApp(binaries.silent, async (app, home) => {
    const main = await pageOf(app, 'main');
    await pageOf(app, 'splashscreen');
    const second = launch(binaries.silent, { display: display.display, home, port: 1 });
    const { code } = await Promise.race([
      second.exited,
      sleep(10000).then(() => ({ code: 'still running' })),
    ]);
    await second.stop();
    assert.equal(code, 0, `the second launch must end on its own: ${second.stderr}`);
    await waitFor('main to be shown and focused', async () => {
      const s = await windowState(main);
      return s.visible && s.focused;
    }, { timeout: 5000 });
    assert.deepEqual(await labels(app), ['main']);
  });
});

test('a broken configuration ends the process with status 101 and one line on stderr', async () => {
  const home = makeHome();
  try {
    const run = launch(binaries.brokenConfig, { display: display.display, home, port: 1 });
    const { code } = await Promise.race([run.exited, sleep(15000).then(() => ({ code: 'still running' }))]);
    await run.stop();
    assert.equal(code, 101);
    const lines = run.stderr.split('\n').filter((l) => l.length > 0 && !l.startsWith('dbus-daemon'));
    assert.equal(lines.length, 1, run.stderr);
    assert.match(lines[0], /application context panicked during creation/);
  } finally {
    home.remove();
  }
});
