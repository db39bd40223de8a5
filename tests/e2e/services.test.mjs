// The shell's services as pages meet them: served pages and their policy, per-window permissions,
// events between windows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { binaries, startDisplay, pageOf, invoke, waitFor } from './lib/desktop.mjs';
import * as desktop from './lib/desktop.mjs';
import { startCompositor } from './lib/desktop_tools.mjs';

// A compositing manager runs, so the overlay can open.
let display;
let compositor;
before(async () => {
  display = await startDisplay();
  compositor = await startCompositor(display.display);
});
after(async () => {
  await compositor?.stop();
  await display?.stop();
});

const withApp = (binary, fn) => desktop.withApp(binary, display.display, fn);

// Starts listening in the page; messages pile up in window.__events[event].
function listen(page, event) {
  return page.evaluate(async (name) => {
    const ipc = window.__QUORVALE_IPC__;
    window.__events ??= {};
    window.__events[name] = [];
    return ipc.invoke('plugin:event|listen', { event: name, handler: ipc.channel((m) => window.__events[name].push(m.payload)) });
  }, event);
}
const received = (page, event) => page.evaluate((name) => window.__events?.[name] ?? [], event);

test('the embedded web client boots with no policy violation, under a policy with a fresh nonce', async () => {
  await withApp(binaries.app, async (app) => {
    const main = await pageOf(app, 'main');
    await main.evaluateOnNewDocument(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
    });
    const policies = [];
    for (let load = 0; load < 2; load++) {
      await main.reload({ waitUntil: 'load' });
      await waitFor('the web client to render', () => main.evaluate(() => document.getElementById('root')?.childElementCount > 0));
      assert.deepEqual(await main.evaluate(() => window.__violations), []);
      const policy = await main.evaluate(() => {
        const first = document.head.firstElementChild;
        return first?.getAttribute('http-equiv') === 'Content-Security-Policy' ? first.getAttribute('content') : null;
      });
      assert.ok(policy, 'the policy is the first element of <head>');
      assert.match(policy, /script-src 'self' 'unsafe-inline' 'unsafe-eval'( 'sha256-[A-Za-z0-9+/=]+')+ 'nonce-[A-Za-z0-9+/=]+'$/);
      assert.match(policy, /^default-src 'self' quorvale: ipc: https: data: blob: 'unsafe-inline'; /);
      policies.push(policy.match(/'nonce-([^']+)'/)[1]);
    }
    assert.notEqual(policies[0], policies[1], 'every load gets its own nonce');

    // Workers come only from blob: addresses.
    const worker = await main.evaluate(() => new Promise((resolve) => {
      try {
        const w = new Worker('/assets/nothing.js');
        w.onerror = () => resolve('refused');
        setTimeout(() => resolve('started'), 2000);
      } catch { resolve('refused'); }
    }));
    assert.equal(worker, 'refused');
  });
});

test('an inline script changed after the build no longer matches its hash and is blocked', async () => {
  await withApp(binaries.silent, async (app) => {
    const main = await pageOf(app, 'main');
    await main.evaluateOnNewDocument(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.effectiveDirective));
    });
    const load = async (page) => {
      await main.goto(`quorvale://localhost/${page}`, { waitUntil: 'load' });
      return main.evaluate(() => ({ probe: window.__probe ?? null, violations: window.__violations }));
    };
    assert.deepEqual(await load('csp-probe.html'), { probe: 'original', violations: [] });
    const tampered = await load('csp-tampered.html');
    assert.equal(tampered.probe, null, 'the changed script must not run');
    assert.ok(tampered.violations.some((d) => d.startsWith('script-src')), JSON.stringify(tampered.violations));
  });
});

test('the splash page gets its style nonce filled in', async () => {
  await withApp(binaries.silent, async (app) => {
    const splash = await pageOf(app, 'splashscreen');
    const { nonce, policy, styled } = await splash.evaluate(() => ({
      nonce: document.querySelector('style')?.nonce,
      policy: document.head.firstElementChild?.getAttribute('content'),
      styled: getComputedStyle(document.body).backgroundColor,
    }));
    assert.ok(nonce && nonce !== '__QUORVALE_NONCE__');
    assert.ok(policy.includes(`'nonce-${nonce}'`));
    assert.ok(!/sha256-/.test(policy.split('script-src')[0]), 'hashes only in script-src');
    assert.equal(styled, 'rgb(7, 7, 16)');
  });
});

test('the overlay may only exchange events; events reach their target only', async () => {
  await withApp(binaries.silent, async (app) => {
    const main = await pageOf(app, 'main');
    const splash = await pageOf(app, 'splashscreen');
    assert.deepEqual(await invoke(main, 'open_annotation', { monitorIndex: 0, owner: 'ev' }), { ok: true, value: null });
    const overlay = await pageOf(app, 'annotation');

    for (const command of ['show', 'close', 'minimize', 'set_focus', 'is_visible', 'set_size', 'set_position', 'hide', 'set_always_on_top']) {
      const answer = await invoke(overlay, `plugin:window|${command}`, {});
      assert.equal(answer.ok, false, `overlay ${command}`);
      assert.match(answer.error, /not allowed/);
    }
    for (const page of [main, splash]) {
      for (const command of ['set_size', 'set_position', 'hide', 'set_always_on_top']) {
        const answer = await invoke(page, `plugin:window|${command}`, {});
        assert.match(answer.error ?? '', /not allowed/, `${command} is refused in every window`);
      }
    }
    assert.deepEqual(await invoke(main, 'plugin:window|is_visible', {}), { ok: true, value: false });
    assert.deepEqual(await invoke(main, 'plugin:app|version', {}), { ok: true, value: '0.1.4' });

    await listen(main, 'screen-annotation-action');
    await listen(splash, 'screen-annotation-action');
    await listen(overlay, 'screen-annotation-state');
    await listen(main, 'screen-annotation-state');

    assert.equal((await invoke(overlay, 'plugin:event|emit_to', { target: 'main', event: 'screen-annotation-action', payload: { type: 'ready' } })).ok, true);
    assert.equal((await invoke(main, 'plugin:event|emit_to', { target: 'annotation', event: 'screen-annotation-state', payload: { strokes: 3 } })).ok, true);
    await waitFor('the action to reach main', async () => (await received(main, 'screen-annotation-action')).length === 1);
    await waitFor('the state to reach the overlay', async () => (await received(overlay, 'screen-annotation-state')).length === 1);
    assert.deepEqual(await received(main, 'screen-annotation-action'), [{ type: 'ready' }]);
    assert.deepEqual(await received(overlay, 'screen-annotation-state'), [{ strokes: 3 }]);
    assert.deepEqual(await received(splash, 'screen-annotation-action'), [], 'emit_to reaches only its target');
    assert.deepEqual(await received(main, 'screen-annotation-state'), [], 'emit_to reaches only its target');

    // A plain emit reaches every listener.
    await invoke(overlay, 'plugin:event|emit', { event: 'screen-annotation-action', payload: 'all' });
    await waitFor('the broadcast', async () => (await received(splash, 'screen-annotation-action')).length === 1);
  });
});

test('a thousand messages arrive in order; a reloaded page gets nothing of its old listeners', async () => {
  await withApp(binaries.silent, async (app) => {
    const main = await pageOf(app, 'main');
    const splash = await pageOf(app, 'splashscreen');
    await listen(main, 'burst');
    await splash.evaluate(async () => {
      const ipc = window.__QUORVALE_IPC__;
      const sends = [];
      for (let i = 0; i < 1000; i++) sends.push(ipc.invoke('plugin:event|emit', { event: 'burst', payload: i }));
      await Promise.all(sends);
    });
    await waitFor('all messages', async () => (await received(main, 'burst')).length === 1000);
    assert.deepEqual(await received(main, 'burst'), Array.from({ length: 1000 }, (_, i) => i));

    const id = await listen(main, 'after-reload');
    await main.reload({ waitUntil: 'load' });
    await pageOf(app, 'main');
    const fresh = await listen(main, 'after-reload');
    assert.notEqual(fresh, id);
    await invoke(splash, 'plugin:event|emit', { event: 'after-reload', payload: 1 });
    await waitFor('the new listener', async () => (await received(main, 'after-reload')).length === 1);
    assert.deepEqual(await received(main, 'after-reload'), [1], 'delivered once, to the live page only');
  });
});
