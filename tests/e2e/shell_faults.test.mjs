// The shell against what hostile or careless page content does, and against the ways a member
// ends, relaunches and minimises the application: each from real page JavaScript in the real
// application under Xvfb.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  binaries, startDisplay, makeHome, startApp, launch, pageOf, labels, windowState, invoke, waitFor, sleep, quietReceiver,
} from './lib/desktop.mjs';
import { startCompositor, startWindowManager, standInBrowser } from './lib/desktop_tools.mjs';
import { startPulse } from './lib/pulse.mjs';

const SESSION = '0f8e3c1a-5b7d-4e2f-9a6c-1d2b3c4d5e6f';

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

// A real click of the user on the page (the engine counts it as a gesture).
async function click(page, selector) {
  const box = await page.$eval(selector, (el) => { const r = el.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
  await page.mouse.click(box[0], box[1]);
}

async function addLink(page, id, href, target) {
  await page.evaluate((i, h, t) => {
    const a = Object.assign(document.createElement('a'), { id: i, href: h, textContent: i });
    if (t) a.target = t;
    a.style.cssText = 'display:block;font-size:40px;padding:10px';
    document.body.prepend(a);
  }, id, href, target);
}

// Speaks the page's message transport directly, as a page that bypasses the injected script
// would: `text` reaches the bridge's invoke as the arguments, byte for byte.
function rawInvoke(page, command, text) {
  return page.evaluate((c, t) => new Promise((resolve) => {
    const transport = qt.webChannelTransport;
    const previous = transport.onmessage;
    const INIT = 1e9;
    const CALL = 1e9 + 1;
    let answered = false;
    transport.onmessage = (message) => {
      const data = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
      if (data.id === INIT) {
        const method = data.data.bridge.methods.find((m) => m[0] === 'invoke')[1];
        transport.send(JSON.stringify({ type: 6, object: 'bridge', method, args: [777777, c, t], id: CALL }));
        return;
      }
      if (data.type === 1 && data.object === 'bridge' && !answered) {
        // The batch signal: look for our call's answer.
        for (const arg of [data.args?.[1]]) {
          if (typeof arg !== 'string') continue;
          const items = JSON.parse(arg);
          const mine = items.find((i) => i[0] === 'a' && i[1] === 777777);
          if (mine) { answered = true; transport.onmessage = previous; resolve({ kind: mine[2], value: mine[3] }); }
        }
      }
      if (data.id !== CALL) previous(message);
    };
    transport.send(JSON.stringify({ type: 3, id: INIT }));
  }), command, text);
}

test('hostile page probes are answered, and the application stays up and responsive', async () => {
  const home = makeHome();
  const browser = standInBrowser(home.root);
  const app = await startApp(binaries.silent, { display: display.display, home, env: browser.env });
  try {
    const main = await pageOf(app, 'main');
    await invoke(main, 'close_splashscreen');

    // Arguments nested 200 000 levels deep: refused where they are parsed.
    const deep = (inner) => '['.repeat(200000) + inner + ']'.repeat(200000);
    const emit = await rawInvoke(main, 'plugin:event|emit', `{"event":"probe","payload":${deep('1')}}`);
    assert.equal(emit.kind, 'error');
    assert.match(emit.value, /nested deeper than 128 levels/);
    const notify = await rawInvoke(main, 'plugin:notification|notify', `{"options":{"title":"t","extra":${deep('0')}}}`);
    assert.match(notify.value, /nested deeper than 128 levels/);
    assert.deepEqual(await invoke(main, 'desktop_platform'), { ok: true, value: 'linux' });

    // 10 000 listeners and 10 000 emits: the page holds a bounded number of listeners, and the
    // flood is over in reasonable time.
    const started = Date.now();
    const flood = await main.evaluate(async () => {
      const ipc = window.__QUORVALE_IPC__;
      let heard = 0;
      const outcomes = await Promise.all(Array.from({ length: 10000 }, () =>
        ipc.invoke('plugin:event|listen', { event: 'flood', handler: ipc.channel(() => { heard += 1; }) })
          .then(() => 'ok', (e) => e)));
      const listening = outcomes.filter((o) => o === 'ok').length;
      const refusals = new Set(outcomes.filter((o) => o !== 'ok'));
      await Promise.all(Array.from({ length: 10000 }, (_, i) => ipc.invoke('plugin:event|emit', { event: 'flood', payload: i })));
      const expected = listening * 10000;
      const deadline = Date.now() + 120000;
      while (heard < expected && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      return { listening, refusals: [...refusals], heard, expected };
    });
    console.log(`# 10 000 listens and 10 000 emits took ${Date.now() - started} ms`);
    assert.equal(flood.listening, 64);
    assert.deepEqual(flood.refusals, ['too many event listeners: a page may hold at most 64']);
    assert.equal(flood.heard, flood.expected);
    assert.deepEqual(await invoke(main, 'desktop_platform'), { ok: true, value: 'linux' });

    // The application's own events cannot be sent by a page.
    for (const event of ['notification://action', 'quorvale://focus', 'quorvale://resize']) {
      for (const command of ['plugin:event|emit', 'plugin:event|emit_to']) {
        const answer = await invoke(main, command, { event, target: 'main', payload: { actionId: 'default' } });
        assert.deepEqual(answer, { ok: false, error: `event \`${event}\` is sent by the application only` }, `${command} ${event}`);
      }
    }

    // No file of the computer is readable from a page.
    const files = await main.evaluate(async () => {
      const viaXhr = await new Promise((resolve) => {
        const xhr = new XMLHttpRequest();
        xhr.open('GET', 'file:///etc/hostname');
        xhr.onload = () => resolve(`read ${xhr.responseText.length} bytes`);
        xhr.onerror = () => resolve('refused');
        try { xhr.send(); } catch { resolve('refused'); }
      });
      const viaFetch = await fetch('file:///etc/hostname').then((r) => r.text()).then((t) => `read ${t.length}`, () => 'refused');
      return { viaXhr, viaFetch };
    });
    assert.deepEqual(files, { viaXhr: 'refused', viaFetch: 'refused' });

    // Addresses outside the application open only from a click of the user; a mail address keeps
    // the fields of a message and nothing that names files.
    // The debugger's own evaluations count as gestures and keep counting for 5 s; this one does
    // not, and comes once the earlier ones have lapsed.
    await sleep(5500);
    const cdp = await main.target().createCDPSession();
    const { result } = await cdp.send('Runtime.evaluate', {
      userGesture: false,
      awaitPromise: true,
      returnByValue: true,
      expression: `window.__QUORVALE_IPC__.invoke('plugin:shell|open', { path: 'https://127.0.0.1:9/no-gesture' })
          .then(() => 'opened', (e) => e)`,
    });
    await cdp.detach();
    assert.match(result.value, /only a click or key press of the user opens an address/);
    await addLink(main, 'mail', '#', null);
    await click(main, '#mail');
    assert.deepEqual(await invoke(main, 'plugin:shell|open', {
      path: 'mailto:ada@example.com?subject=Hi&attach=/etc/passwd&Attachment=%2Fetc%2Fshadow&body=See%20you&cc=b@example.com',
    }), { ok: true, value: null });
    await waitFor('the mail address to reach the handler', () => browser.opened().length === 1);
    assert.deepEqual(browser.opened(), ['mailto:ada@example.com?subject=Hi&body=See%20you&cc=b@example.com']);

    // A target="_blank" link to the outside goes to the system browser.
    await addLink(main, 'terms', 'https://127.0.0.1:9/terms', '_blank');
    await click(main, '#terms');
    await waitFor('the link to reach the browser', () => browser.opened().length === 2);
    assert.equal(browser.opened()[1], 'https://127.0.0.1:9/terms');

    // about:blank does not stay in the main window, and a foreign document gets no bridge.
    // The mark tells the page that comes back from the one that has not left yet.
    await main.evaluate(() => { window.beforeBlank = true; setTimeout(() => { window.location = 'about:blank'; }, 10); });
    await waitFor('main to be back on an application page', async () =>
      /^quorvale:\/\/localhost\//.test(main.url()) &&
      (await main.evaluate(() => (window.beforeBlank ? null : window.__QUORVALE_IPC__?.label))) === 'main');
    assert.deepEqual(await invoke(main, 'desktop_platform'), { ok: true, value: 'linux' });

    // Without a compositing manager the overlay would be an opaque black sheet: refused.
    assert.deepEqual(await invoke(main, 'open_annotation', { monitorIndex: 0, owner: 'o' }),
      { ok: false, error: 'Drawing over the screen needs a compositing manager, and none is running on this desktop' });

    // A target="_blank" link to the application itself opens in main.
    await addLink(main, 'own', '/privacy', '_blank');
    await click(main, '#own');
    await waitFor('main to show the page', () => /^quorvale:\/\/localhost\/privacy$/.test(main.url()));
    assert.deepEqual(browser.opened().length, 2, 'nothing else reached the browser');
    assert.equal(app.proc.exitCode, null);
  } finally {
    await app.stop();
    home.remove();
  }
});

test('a refused navigation leaves the page its listeners, its capture channel and its AirPlay read', async () => {
  const pulse = await startPulse();
  const home = makeHome();
  const browser = standInBrowser(home.root);
  const tone = pulse.playTone({ frequency: 440, amplitude: 0.3 });
  const app = await startApp(binaries.silent, { display: display.display, home, env: { ...quietReceiver, ...browser.env, PULSE_SERVER: pulse.server } });
  try {
    const main = await pageOf(app, 'main');
    await invoke(main, 'close_splashscreen');
    assert.equal((await invoke(main, 'start_native_airplay', { sessionId: SESSION })).ok, true);
    const setup = await main.evaluate(async (session) => {
      const ipc = window.__QUORVALE_IPC__;
      const s = (window.__probe = { events: 0, blocks: 0, reads: [] });
      await ipc.invoke('plugin:event|listen', { event: 'ping', handler: ipc.channel(() => { s.events += 1; }) });
      const channel = ipc.channel((m) => {
        if (m.type !== 'samples') return;
        s.blocks += 1;
        ipc.invoke('acknowledge_system_audio', { id: 'nav' });
      });
      await ipc.invoke('start_system_audio', { id: 'nav', channel });
      // In flight while the page tries to leave.
      s.pending = ipc.invoke('read_native_airplay', { sessionId: session })
        .then((b) => s.reads.push(b instanceof ArrayBuffer ? 'bytes' : typeof b), (e) => s.reads.push(`error ${e}`));
      return 'ready';
    }, SESSION);
    assert.equal(setup, 'ready');

    await main.evaluate(() => { window.location.href = 'https://127.0.0.1:9/away'; });
    await addLink(main, 'plain', 'https://127.0.0.1:9/plain-link', null);
    await click(main, '#plain');

    await waitFor('the read in flight to answer', () => main.evaluate(() => window.__probe.reads.length === 1));
    const before = await main.evaluate(() => window.__probe.blocks);
    assert.deepEqual(await invoke(main, 'plugin:event|emit', { event: 'ping', payload: 1 }), { ok: true, value: null });
    await waitFor('the event to arrive', () => main.evaluate(() => window.__probe.events === 1));
    await waitFor('capture data to keep arriving', () => main.evaluate((n) => window.__probe.blocks > n + 10, before));
    const read = await main.evaluate((session) => window.__QUORVALE_IPC__.invoke('read_native_airplay', { sessionId: session })
      .then((b) => (b instanceof ArrayBuffer ? 'bytes' : typeof b), (e) => `error ${e}`), SESSION);
    assert.deepEqual(await main.evaluate(() => window.__probe.reads), ['bytes']);
    assert.equal(read, 'bytes');
    assert.deepEqual(browser.opened(), [], 'a plain link is no reason to open anything');
    await invoke(main, 'stop_system_audio', { id: 'nav' });
    await invoke(main, 'stop_native_airplay', { sessionId: SESSION });
  } finally {
    await app.stop();
    home.remove();
    await tone.stop();
    await pulse.stop();
  }
});

test('main navigates only within the application\'s origin, and the page and its bridge stay', async () => {
  const home = makeHome();
  const app = await startApp(binaries.silent, { display: display.display, home });
  try {
    const main = await pageOf(app, 'main');
    await invoke(main, 'close_splashscreen');
    const page = main.url();
    await main.evaluate(() => { window.stayed = 'typed text'; });
    // Our scheme on another host ended on the engine's error page, whose document the bridge still
    // answered. (A port or user info never reaches the shell: the engine drops them from our
    // scheme's addresses, which then name our own origin.) The engine stops loading once the shell
    // has refused the navigation.
    const cdp = await main.target().createCDPSession();
    await cdp.send('Page.enable');
    for (const address of ['quorvale://other/', 'quorvale://other/index.html?x=1']) {
      const stopped = new Promise((resolve) => cdp.once('Page.frameStoppedLoading', resolve));
      await main.evaluate((a) => { location.href = a; }, address);
      await Promise.race([stopped, sleep(20000).then(() => { throw new Error(`the navigation to ${address} never ended`); })]);
      assert.equal(main.url(), page, address);
      assert.equal(await main.evaluate(() => window.stayed), 'typed text', `the page is still the one it was after ${address}`);
      assert.deepEqual(await invoke(main, 'desktop_platform'), { ok: true, value: 'linux' });
    }
    await cdp.detach();
    // The address a refused link names is logged and answered only in part.
    const long = `ftp://127.0.0.1:9/${'a'.repeat(100000)}`;
    const refusal = await invoke(main, 'plugin:shell|open', { path: long });
    assert.equal(refusal.ok, false);
    assert.match(refusal.error, /^refused to open `ftp:\/\/127\.0\.0\.1:9\/a+\u2026`: only http, https, mailto and tel addresses are opened$/);
    assert.ok(refusal.error.length < 300, `a bounded refusal (${refusal.error.length} characters)`);
  } finally {
    await app.stop();
    home.remove();
  }
});

test('a window that may not call a command gets its refusal before its arguments are looked at', async () => {
  const compositor = await startCompositor(display.display);
  const home = makeHome();
  const app = await startApp(binaries.silent, { display: display.display, home });
  try {
    const main = await pageOf(app, 'main');
    assert.deepEqual(await invoke(main, 'open_annotation', { monitorIndex: 0, owner: 'rights' }), { ok: true, value: null });
    const overlay = await pageOf(app, 'annotation');
    const refusals = [
      ['start_system_audio', {}, { ok: false, error: 'system_audio_unavailable_1' }],
      ['start_system_audio', { id: 'x', channel: 'not a channel' }, { ok: false, error: 'system_audio_unavailable_1' }],
      ['acknowledge_system_audio', {}, { ok: true, value: null }],
      ['stop_system_audio', { id: 7 }, { ok: true, value: null }],
      ['start_native_airplay', { sessionId: 42 }, { ok: false, error: 'airplay_unavailable' }],
      ['read_auth_token', {}, { ok: false, error: 'Session token is only available to the main window' }],
      ['open_annotation', { monitorIndex: 'first' }, { ok: false, error: 'Invalid annotation owner' }],
      ['annotation_monitors', {}, { ok: false, error: 'Invalid window' }],
    ];
    for (const [command, args, answer] of refusals) {
      assert.deepEqual(await invoke(overlay, command, args), answer, `${command} ${JSON.stringify(args)} from the overlay`);
    }
    // main itself is told what is wrong with the same arguments.
    const fromMain = await invoke(main, 'start_system_audio', {});
    assert.equal(fromMain.ok, false);
    assert.match(fromMain.error, /^invalid args `id` for command `start_system_audio`/);
    assert.deepEqual(await invoke(overlay, 'show_annotation'), { ok: true, value: null });
  } finally {
    await app.stop();
    home.remove();
    await compositor.stop();
  }
});

// The application's windows on the display, by the class Qt gives them, that are mapped.
function visibleWindows(displayName) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'quorvale'],
      { env: { ...process.env, DISPLAY: displayName }, encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

test('the context menu offers the editing actions only, and nothing where there is nothing to edit', async () => {
  const home = makeHome();
  const app = await startApp(binaries.silent, { display: display.display, home });
  const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display.display } });
  try {
    const main = await pageOf(app, 'main');
    await invoke(main, 'close_splashscreen');
    await waitFor('main to be shown', async () => (await windowState(main)).visible);
    await main.evaluate(() => {
      document.body.insertAdjacentHTML('afterbegin',
        '<textarea id="field" style="display:block;width:400px;height:120px;font-size:24px">hello world</textarea>' +
        '<div id="plain" style="height:200px">plain text</div>');
      window.menus = 0;
      window.addEventListener('contextmenu', () => { window.menus += 1; });
    });
    const windows = visibleWindows(display.display).length;
    const rightClick = async (selector) => {
      const seen = await main.evaluate(() => window.menus);
      const [x, y] = await main.$eval(selector, (el) => { const r = el.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
      await main.mouse.click(x, y, { button: 'right' });
      await waitFor('the page to see the right click', () => main.evaluate((n) => window.menus > n, seen));
    };

    // In the field: its caret at the start, nothing selected. The menu's last entry is
    // "Select all" (before, it was the engine's own "Inspect").
    await main.evaluate(() => { const f = document.getElementById('field'); f.focus(); f.setSelectionRange(0, 0); });
    await rightClick('#field');
    await waitFor('the menu to be shown', async () => visibleWindows(display.display).length > windows);
    xdo('key', 'Up');
    xdo('key', 'Return');
    await waitFor('the whole field to be selected', () => main.evaluate(() => {
      const f = document.getElementById('field');
      return f.selectionStart === 0 && f.selectionEnd === f.value.length;
    }));
    await waitFor('the menu to close', async () => visibleWindows(display.display).length === windows);
    // Its first entry is "Cut".
    await rightClick('#field');
    await waitFor('the menu to be shown', async () => visibleWindows(display.display).length > windows);
    xdo('key', 'Down');
    xdo('key', 'Return');
    await waitFor('the text to be cut', () => main.evaluate(() => document.getElementById('field').value === ''));
    await waitFor('the menu to close', async () => visibleWindows(display.display).length === windows);

    // On plain text, with nothing selected, there is nothing to offer: keys go to the page, and
    // no menu takes them first.
    await main.evaluate(() => { const f = document.getElementById('field'); f.value = ''; f.focus(); });
    await rightClick('#plain');
    await main.evaluate(() => document.getElementById('field').focus());
    xdo('type', 'ok');
    await waitFor('the keys to reach the field', () => main.evaluate(() => document.getElementById('field').value === 'ok'));
    assert.equal(visibleWindows(display.display).length, windows, 'no menu');
  } finally {
    await app.stop();
    home.remove();
  }
});

// Processes of the run's process group other than those listed.
function groupMembers(pgid) {
  try {
    return execFileSync('pgrep', ['-g', String(pgid)], { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

test('closing main with the overlay open ends the application, and the next launch starts afresh', async () => {
  const compositor = await startCompositor(display.display);
  const home = makeHome();
  try {
    const app = await startApp(binaries.silent, { display: display.display, home, env: quietReceiver });
    const main = await pageOf(app, 'main');
    await invoke(main, 'close_splashscreen');
    await waitFor('main to have the focus', async () => (await windowState(main)).focused);
    assert.equal((await invoke(main, 'start_native_airplay', { sessionId: SESSION })).ok, true);
    assert.deepEqual(await invoke(main, 'open_annotation', { monitorIndex: 0, owner: 'shared-1' }), { ok: true, value: null });
    const overlay = await pageOf(app, 'annotation');
    await sleep(300);
    assert.equal((await windowState(main)).focused, true, 'the overlay does not take the keyboard on its own');
    assert.deepEqual(await invoke(overlay, 'show_annotation'), { ok: true, value: null });

    const closed = Date.now();
    await main.evaluate(() => { setTimeout(() => window.__QUORVALE_IPC__.invoke('plugin:window|close'), 50); });
    const { code, signal } = await Promise.race([app.exited, sleep(30000).then(() => ({ code: 'still running' }))]);
    console.log(`# the process ended ${Date.now() - closed} ms after main was closed`);
    assert.equal(code, 0, `exit: ${code} ${signal}\n${app.stderr}`);
    await waitFor('nothing of the run to be left', () => groupMembers(app.proc.pid).length === 0, { timeout: 10000 });
    app.browser.disconnect();

    const next = await startApp(binaries.silent, { display: display.display, home, env: quietReceiver });
    try {
      const fresh = await pageOf(next, 'main');
      assert.deepEqual(await labels(next), ['main', 'splashscreen'], 'a new instance, not a hand-over');
      assert.deepEqual(await invoke(fresh, 'desktop_platform'), { ok: true, value: 'linux' });
    } finally {
      await next.stop();
    }
  } finally {
    home.remove();
    await compositor.stop();
  }
});

test('the overlay closing itself frees its label at once', async () => {
  const compositor = await startCompositor(display.display);
  const home = makeHome();
  const app = await startApp(binaries.silent, { display: display.display, home });
  try {
    const main = await pageOf(app, 'main');
    for (let round = 0; round < 3; round++) {
      assert.deepEqual(await invoke(main, 'open_annotation', { monitorIndex: 0, owner: `o${round}` }), { ok: true, value: null });
      const overlay = await pageOf(app, 'annotation');
      // Closes itself and, in the same turn, main opens the next one.
      await overlay.evaluate((o) => { setTimeout(() => window.__QUORVALE_IPC__.invoke('close_annotation', { owner: o }), 20); }, `o${round}`);
      await waitFor('the overlay to go', async () => !(await labels(app)).includes('annotation'));
    }
    assert.equal(app.proc.exitCode, null);
    assert.deepEqual(await invoke(main, 'desktop_platform'), { ok: true, value: 'linux' });
  } finally {
    await app.stop();
    home.remove();
    await compositor.stop();
  }
});

test('a second launch restores, raises and focuses a minimised main, and ends quickly', async () => {
  const wm = await startWindowManager(display.display);
  const home = makeHome();
  const app = await startApp(binaries.silent, { display: display.display, home });
  try {
    const main = await pageOf(app, 'main');
    await invoke(main, 'close_splashscreen');
    // Focused means the window manager has taken the window on: a minimise asked before that is
    // not the manager's to keep, and the focus it then gives the new window lands on an icon.
    await waitFor('main to be shown and focused', async () => {
      const s = await windowState(main);
      return s.visible && s.focused;
    });
    await invoke(main, 'plugin:window|minimize');
    await waitFor('main to be minimised', async () => (await invoke(main, 'plugin:window|is_minimized')).value === true);

    const started = Date.now();
    const second = launch(binaries.silent, { display: display.display, home, port: 1 });
    const { code } = await Promise.race([second.exited, sleep(20000).then(() => ({ code: 'still running' }))]);
    const took = Date.now() - started;
    await second.stop();
    console.log(`# the second launch handed over and ended in ${took} ms (process start included)`);
    assert.equal(code, 0, second.stderr);
    await waitFor('main to be restored and focused', async () => {
      const minimised = (await invoke(main, 'plugin:window|is_minimized')).value;
      const s = await windowState(main);
      return !minimised && s.visible && s.focused;
    }, { timeout: 10000 });
  } finally {
    await app.stop();
    home.remove();
    await wm.stop();
  }
});

test('without a secret service the member is told once that the session will not be remembered', async () => {
  const conf = new URL('../unit/session/no-services.conf', import.meta.url).pathname;
  const home = makeHome();
  const app = await startApp(binaries.silent, {
    display: display.display, home, wrapper: ['dbus-run-session', `--config-file=${conf}`, '--'],
  });
  const notices = () => execFileSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display.display }, encoding: 'utf8' })
    .split('\n').filter((l) => l.includes('"Session not remembered"')).length;
  try {
    const main = await pageOf(app, 'main');
    assert.deepEqual(await invoke(main, 'store_auth_token', { token: 'tok-1' }), { ok: true, value: null });
    await waitFor('the notice', () => notices() === 1);
    assert.deepEqual(await invoke(main, 'store_auth_token', { token: 'tok-2' }), { ok: true, value: null });
    assert.deepEqual(await invoke(main, 'read_auth_token'), { ok: true, value: 'tok-2' });
    assert.equal(notices(), 1, 'told once, not at every store');
  } finally {
    await app.stop();
    home.remove();
  }
});
