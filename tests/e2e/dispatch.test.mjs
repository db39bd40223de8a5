// The native command table, called from real page JavaScript in each kind of window.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { binaries, sharedApp, quietReceiver, pageOf, labels, windowState, invoke, waitFor } from './lib/desktop.mjs';
import { startCompositor } from './lib/desktop_tools.mjs';

const SESSION = '0f8e3c1a-5b7d-4e2f-9a6c-1d2b3c4d5e6f';
const argError = (key, command) => new RegExp(`^invalid args \`${key}\` for command \`${command}\``);

// [window, command, args, expected]: expected is a value (success), or { error } with an exact text
// or a pattern.
const fromSplash = [
  ['splashscreen', 'desktop_platform', undefined, 'linux'],
  ['splashscreen', 'annotation_monitors', undefined, { error: 'Invalid window' }],
  ['splashscreen', 'open_annotation', { monitorIndex: 0, owner: 'a' }, { error: 'Invalid annotation owner' }],
  ['splashscreen', 'show_annotation', undefined, { error: 'Invalid window' }],
  ['splashscreen', 'close_annotation', { owner: 'a' }, { error: 'Invalid window' }],
  ['splashscreen', 'start_native_airplay', { sessionId: SESSION }, { error: 'airplay_unavailable' }],
  ['splashscreen', 'read_native_airplay', { sessionId: SESSION }, { error: 'airplay_unavailable' }],
  ['splashscreen', 'stop_native_airplay', { sessionId: SESSION }, { error: 'airplay_unavailable' }],
  // The computer's sound is for the call in main only.
  ['splashscreen', 'start_system_audio', { id: 'capture-1', channel: '$channel' }, { error: 'system_audio_unavailable_1' }],
  // A window that may not call a command learns only that, whatever its arguments.
  ['splashscreen', 'start_system_audio', { id: 'capture-1' }, { error: 'system_audio_unavailable_1' }],
  ['splashscreen', 'acknowledge_system_audio', { id: 'x' }, null],
];

const fromMain = [
  ['main', 'desktop_platform', undefined, 'linux'],
  ['main', 'annotation_monitors', undefined, [{ index: 0, width: 1920, height: 1080 }]],
  ['main', 'open_annotation', { monitorIndex: 1, owner: 'a' }, { error: 'Monitor unavailable' }],
  ['main', 'open_annotation', { monitorIndex: -1, owner: 'a' }, { error: argError('monitorIndex', 'open_annotation') }],
  ['main', 'open_annotation', { monitorIndex: 1.5, owner: 'a' }, { error: argError('monitorIndex', 'open_annotation') }],
  ['main', 'open_annotation', { monitorIndex: '0', owner: 'a' }, { error: argError('monitorIndex', 'open_annotation') }],
  ['main', 'open_annotation', { owner: 'a' }, { error: argError('monitorIndex', 'open_annotation') }],
  ['main', 'open_annotation', { monitorIndex: 0 }, { error: argError('owner', 'open_annotation') }],
  ['main', 'open_annotation', { monitorIndex: 0, owner: 7 }, { error: argError('owner', 'open_annotation') }],
  ['main', 'open_annotation', { monitorIndex: 0, owner: 'under_score' }, { error: 'Invalid annotation owner' }],
  ['main', 'open_annotation', { monitorIndex: 0, owner: 'x'.repeat(81) }, { error: 'Invalid annotation owner' }],
  ['main', 'open_annotation', { monitorIndex: 0, owner: 'Zoë' }, { error: 'Invalid annotation owner' }],
  ['main', 'open_annotation', { monitorIndex: 0, owner: 'x'.repeat(80) }, null],
  ['main', 'open_annotation', { monitorIndex: 0, owner: '' }, null],
  ['main', 'close_annotation', { owner: 'x' }, null],
  ['main', 'show_annotation', undefined, { error: 'Invalid window' }],
  ['main', 'close_annotation', {}, { error: argError('owner', 'close_annotation') }],
  ['main', 'close_annotation', { owner: 'nobody' }, null],
  ['main', 'start_native_airplay', { sessionId: 'not-a-session-id' }, { error: 'airplay_unavailable' }],
  ['main', 'start_native_airplay', {}, { error: argError('sessionId', 'start_native_airplay') }],
  ['main', 'read_native_airplay', { sessionId: SESSION }, { error: 'airplay_ended:unknown' }],
  ['main', 'read_native_airplay', { sessionId: 42 }, { error: argError('sessionId', 'read_native_airplay') }],
  ['main', 'stop_native_airplay', { sessionId: SESSION }, null],
  ['main', 'start_system_audio', { id: '', channel: '$channel' }, { error: 'invalid_capture_id' }],
  ['main', 'start_system_audio', { id: 'y'.repeat(129), channel: '$channel' }, { error: 'invalid_capture_id' }],
  ['main', 'start_system_audio', { id: 'capture-1', channel: '$channel' }, { error: 'system_audio_unavailable_1' }],
  ['main', 'start_system_audio', { id: 'capture-1' }, { error: argError('channel', 'start_system_audio') }],
  ['main', 'start_system_audio', { id: 'capture-1', channel: 5 }, { error: argError('channel', 'start_system_audio') }],
  ['main', 'acknowledge_system_audio', { id: 'not-running' }, null],
  ['main', 'stop_system_audio', { id: 'not-running' }, null],
  ['main', 'stop_system_audio', {}, { error: argError('id', 'stop_system_audio') }],
  ['main', 'Desktop_platform', undefined, { error: 'Command Desktop_platform not found' }],
  ['main', 'DESKTOP_PLATFORM', undefined, { error: 'Command DESKTOP_PLATFORM not found' }],
  ['main', 'desktop_platforms', undefined, { error: 'Command desktop_platforms not found' }],
  ['main', 'close_splashscreem', undefined, { error: 'Command close_splashscreem not found' }],
  ['main', 'open_annotatio', { monitorIndex: 0, owner: 'a' }, { error: 'Command open_annotatio not found' }],
];

const fromOverlay = [
  ['annotation', 'desktop_platform', undefined, 'linux'],
  ['annotation', 'open_annotation', { monitorIndex: 0, owner: 'owner-1' }, { error: 'Invalid annotation owner' }],
  ['annotation', 'annotation_monitors', undefined, { error: 'Invalid window' }],
  ['annotation', 'start_native_airplay', { sessionId: SESSION }, { error: 'airplay_unavailable' }],
  ['annotation', 'stop_system_audio', { id: 'x' }, null],
  ['annotation', 'start_system_audio', { id: 'capture-2', channel: '$channel' }, { error: 'system_audio_unavailable_1' }],
  ['annotation', 'show_annotation', undefined, null],
  ['annotation', 'close_annotation', { owner: 'someone-else' }, null],
];

function check(answer, expected, label) {
  if (expected && typeof expected === 'object' && 'error' in expected) {
    assert.equal(answer.ok, false, `${label}: expected a refusal, got ${JSON.stringify(answer)}`);
    if (expected.error instanceof RegExp) assert.match(answer.error, expected.error, label);
    else assert.equal(answer.error, expected.error, label);
  } else {
    assert.deepEqual(answer, { ok: true, value: expected }, label);
  }
}

// No sound server is reachable, so a capture start is refused the same way on every machine.
const shared = sharedApp(binaries.silent, { env: { ...quietReceiver, PULSE_SERVER: 'unix:/nonexistent/quorvale-test/native' } });
// The overlay opens only where a compositing manager makes it see-through.
let compositor;
after(async () => { await compositor?.stop(); });

test('every command from every kind of window', async () => {
  compositor = await startCompositor(shared.display.display);
  const pages = { splashscreen: await pageOf(shared.app, 'splashscreen'), main: await pageOf(shared.app, 'main') };

  // The splash goes at the 12 s fallback, so its cases come first.
  for (const [win, command, args, expected] of fromSplash) {
    check(await invoke(pages[win], command, args), expected, `${win} ${command} ${JSON.stringify(args)}`);
  }
  // A page cannot pass itself off as another window.
  const forged = await pages.splashscreen.evaluate(() => {
    try { window.__QUORVALE_IPC__.label = 'main'; } catch { /* frozen */ }
    try { Object.defineProperty(window, '__QUORVALE_IPC__', { value: {} }); } catch { /* fixed */ }
    return window.__QUORVALE_IPC__.invoke('annotation_monitors').then(() => 'allowed', (e) => e);
  });
  assert.equal(forged, 'Invalid window');

  for (const [win, command, args, expected] of fromMain) {
    check(await invoke(pages[win], command, args), expected, `${win} ${command} ${JSON.stringify(args)}`);
  }

  // The table left the overlay of the empty owner open: a close for another owner did not touch it.
  assert.match((await pageOf(shared.app, 'annotation')).url(), /\/index\.html\?annotation=$/);

  check(await invoke(pages.main, 'open_annotation', { monitorIndex: 0, owner: 'owner-1' }), null, 'open the overlay');
  pages.annotation = await pageOf(shared.app, 'annotation');
  assert.equal((await windowState(pages.annotation)).visible, false, 'the overlay starts hidden');
  assert.match(pages.annotation.url(), /\/index\.html\?annotation=owner-1$/);
  for (const [win, command, args, expected] of fromOverlay) {
    check(await invoke(pages[win], command, args), expected, `${win} ${command} ${JSON.stringify(args)}`);
  }
  await waitFor('the overlay to be shown', async () => (await windowState(pages.annotation)).visible);
  assert.ok((await labels(shared.app)).includes('annotation'), 'a close for another owner leaves the overlay');

  // The overlay closing itself goes with its page, so no answer comes back to wait for.
  await pages.annotation.evaluate(() => {
    setTimeout(() => window.__QUORVALE_IPC__.invoke('close_annotation', { owner: 'owner-1' }), 50);
  });
  await waitFor('the overlay to go', async () => !(await labels(shared.app)).includes('annotation'));

  check(await invoke(pages.main, 'close_splashscreen'), null, 'close_splashscreen');
});

test('concurrent asynchronous calls each get their own answer', async () => {
  const main = await pageOf(shared.app, 'main');
  const answers = await main.evaluate(async () => {
    const ipc = window.__QUORVALE_IPC__;
    const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e }));
    const calls = [];
    for (let i = 0; i < 30; i++) {
      calls.push(settle(ipc.invoke('open_annotation', { monitorIndex: i % 2, owner: `o${i}` })));
      calls.push(settle(ipc.invoke('read_native_airplay', { sessionId: `s${i}` })));
      calls.push(settle(ipc.invoke('start_system_audio', { id: i % 2 ? `c${i}` : '', channel: ipc.channel(() => {}) })));
    }
    return Promise.all(calls);
  });
  answers.forEach((answer, n) => {
    const i = Math.floor(n / 3);
    // Starts that overlap another start still in flight are refused as busy instead.
    if (n % 3 === 2 && i % 2 && answer.e === 'audio_busy') return;
    const expected = [
      i % 2 ? { ok: false, e: 'Monitor unavailable' } : { ok: true, v: null },
      { ok: false, e: 'airplay_ended:unknown' },
      { ok: false, e: i % 2 ? 'system_audio_unavailable_1' : 'invalid_capture_id' },
    ][n % 3];
    assert.deepEqual(answer, expected, `call ${n}`);
  });
  const overlay = await pageOf(shared.app, 'annotation');
  assert.match(overlay.url(), /annotation=o28$/);
  const overlays = (await labels(shared.app)).filter((l) => l === 'annotation');
  assert.equal(overlays.length, 1, 'opening again replaces the overlay');
  check(await invoke(main, 'close_annotation', { owner: 'o28' }), null, 'close the overlay');
});
