// AirPlay sessions from real page JavaScript: the receiver a start brings up, the long-polling
// reads, one read at a time, and the two ways a session ends without the sender (stop and the
// watchdog). Advertisement and the fixed timing ports stay off (CI, TIDEWHEEL_NO_PTP).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { binaries, sharedApp, quietReceiver, makeHome, startApp, pageOf, invoke, waitFor, sleep } from './lib/desktop.mjs';

const SESSION = '3c9a1e70-2b4d-4f6a-8e1c-5d7b9a0c2e4f';
const NEXT_SESSION = '7e2d4c6b-1a3f-4b5d-9c8e-0f1a2b3c4d5e';

const shared = sharedApp(binaries.silent, { env: quietReceiver });

// TCP ports the application listens on, other than its remote-debugging one. Only processes of
// the application's own process group count: other runs may be listening on this machine too.
function listeningPorts() {
  const group = new Set();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const pgrp = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2];
      if (pgrp === String(shared.app.proc.pid)) group.add(pid);
    } catch { /* gone meanwhile */ }
  }
  const out = execFileSync('ss', ['-ltnpH'], { encoding: 'utf8' });
  const ports = new Set();
  for (const line of out.split('\n')) {
    const pids = [...line.matchAll(/pid=(\d+)/g)].map((m) => m[1]);
    if (!pids.some((pid) => group.has(pid))) continue;
    const port = Number(line.split(/\s+/)[3]?.split(':').pop());
    if (port && port !== shared.app.port) ports.add(port);
  }
  return [...ports];
}

// The head of the reply to one request on 127.0.0.1.
function ask(port, request) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    let text = '';
    socket.setTimeout(5000, () => { socket.destroy(); reject(new Error('no reply')); });
    socket.on('connect', () => socket.write(request));
    socket.on('data', (d) => {
      text += d;
      if (text.includes('\r\n\r\n')) { socket.destroy(); resolve(text); }
    });
    socket.on('error', reject);
  });
}

// A read as the page sees it: the bytes' length, or the refusal.
const read = (page, sessionId) => page.evaluate((id) => window.__QUORVALE_IPC__.invoke('read_native_airplay', { sessionId: id })
  .then((v) => ({ ok: true, isArrayBuffer: v instanceof ArrayBuffer, length: v?.byteLength }), (e) => ({ ok: false, error: e })), sessionId);

test('a session from the page: receiver, long poll, one read at a time, stop', async () => {
  const main = await pageOf(shared.app, 'main');
  const before = listeningPorts();
  const started = await invoke(main, 'start_native_airplay', { sessionId: SESSION });
  assert.equal(started.ok, true, JSON.stringify(started));
  assert.deepEqual(Object.keys(started.value), ['name']);
  assert.match(started.value.name, /^Quorvale-[0-9A-F]{6}$/);

  const ports = listeningPorts().filter((p) => !before.includes(p));
  assert.equal(ports.length, 1, `one new listener, got ${ports}`);
  assert.match(await ask(ports[0], 'OPTIONS * RTSP/1.0\r\nCSeq: 3\r\n\r\n'), /^RTSP\/1\.0 200 OK\r\n[^]*CSeq: 3\r\n/);

  assert.deepEqual(await read(main, SESSION), { ok: true, isArrayBuffer: true, length: 0 }, 'no media: an empty batch');
  assert.deepEqual(await invoke(main, 'start_native_airplay', { sessionId: NEXT_SESSION }), { ok: false, error: 'airplay_busy' });

  // Two asynchronous calls answering in the opposite order: the read waits out its long poll,
  // the refused start answers at once.
  const order = await main.evaluate(async (id) => {
    const ipc = window.__QUORVALE_IPC__;
    const settled = [];
    const note = (name) => (v) => { settled.push([name, v instanceof ArrayBuffer ? v.byteLength : v]); };
    await Promise.all([
      ipc.invoke('read_native_airplay', { sessionId: id }).then(note('read'), note('read')),
      ipc.invoke('start_native_airplay', { sessionId: 'short' }).then(note('start'), note('start')),
    ]);
    return settled;
  }, SESSION);
  assert.deepEqual(order, [['start', 'airplay_unavailable'], ['read', 0]]);

  // Two reads at once: whichever takes the session first long-polls, the other is refused. On a
  // loaded machine the worker may finish the first before it starts the second; only reads that
  // overlapped say anything, so a pair that did not is asked again.
  const overlapping = await waitFor('two reads that overlap', async () => {
    const pair = await main.evaluate(async (id) => {
      const ipc = window.__QUORVALE_IPC__;
      const settle = (p) => p.then((v) => (v instanceof ArrayBuffer ? `bytes:${v.byteLength}` : v), (e) => e);
      return Promise.all([
        settle(ipc.invoke('read_native_airplay', { sessionId: id })),
        settle(ipc.invoke('read_native_airplay', { sessionId: id })),
      ]);
    }, SESSION);
    return !pair.every((r) => r === 'bytes:0') && pair.sort();
  });
  assert.deepEqual(overlapping, ['airplay_busy', 'bytes:0']);

  assert.deepEqual(await invoke(main, 'stop_native_airplay', { sessionId: SESSION }), { ok: true, value: null });
  const ended = await waitFor('the receiver to notice the stop', async () => {
    const answer = await read(main, SESSION);
    return answer.error !== 'airplay_ended:unknown' && answer;
  });
  assert.deepEqual(ended, { ok: false, error: 'airplay_ended:client_stop' });
  await waitFor('the listener to go', () => !listeningPorts().includes(ports[0]));
});

test('a session nobody reads for more than 15 s ends with the watchdog', async () => {
  const main = await pageOf(shared.app, 'main');
  const started = await waitFor('the previous session to let go of the slot', async () => {
    const answer = await invoke(main, 'start_native_airplay', { sessionId: NEXT_SESSION });
    return answer.error !== 'airplay_busy' && answer;
  });
  assert.equal(started.ok, true, JSON.stringify(started));
  await sleep(16500);
  assert.deepEqual(await read(main, NEXT_SESSION), { ok: false, error: 'airplay_ended:watchdog' });
  assert.deepEqual(await invoke(main, 'stop_native_airplay', { sessionId: NEXT_SESSION }), { ok: true, value: null });
});

// The batch format written out independently of the bridge: per record a u32 LE length, then the
// kind byte, a u64 LE timestamp and the payload.
function record(kind, timestamp, payload) {
  const body = Buffer.alloc(9 + payload.length);
  body.writeUInt8(kind, 0);
  body.writeBigUInt64LE(timestamp, 1);
  Buffer.from(payload).copy(body, 9);
  const length = Buffer.alloc(4);
  length.writeUInt32LE(body.length);
  return Buffer.concat([length, body]);
}

test('reads hand the page what the sender played, byte for byte', async () => {
  const ownHome = makeHome();
  const scripted = await startApp(binaries.scriptedAirplay, {
    display: shared.display.display, home: ownHome, env: quietReceiver,
  });
  try {
    const main = await pageOf(scripted, 'main');
    const started = await invoke(main, 'start_native_airplay', { sessionId: SESSION });
    assert.match(started.value?.name ?? JSON.stringify(started), /^Quorvale-[0-9A-F]{6}$/);

    const floats = Buffer.alloc(16);
    [0.5, -0.25, 1.0, 0.0].forEach((f, i) => floats.writeFloatLE(f, i * 4));
    const rate = Buffer.alloc(5);
    rate.writeUInt32LE(48000);
    rate.writeUInt8(2, 4);
    const expected = Buffer.concat([
      record(3, 0n, rate),
      record(4, 0n, floats),
      record(1, 0n, [0x01, 0x64, 0x00, 0x1f, 0xff, 0xe1, 0x00, 0x04, 0x67, 0x64, 0x00, 0x1f, 0x01, 0x00, 0x02, 0x68, 0xee]),
      record(2, 0x0000000180000000n, [0x00, 0x00, 0x00, 0x02, 0x65, 0x88, 0x00, 0x00, 0x00, 0x01, 0x06]),
      record(5, 0n, []),
    ]);

    // Reads until the whole sequence has come, as the player does; each answer is an ArrayBuffer.
    const hex = await main.evaluate(async (id, want) => {
      const ipc = window.__QUORVALE_IPC__;
      const parts = [];
      let total = 0;
      for (let i = 0; i < 10 && total < want; i++) {
        const batch = await ipc.invoke('read_native_airplay', { sessionId: id });
        if (!(batch instanceof ArrayBuffer)) throw new Error(`not raw bytes: ${typeof batch}`);
        parts.push(...new Uint8Array(batch));
        total += batch.byteLength;
      }
      return parts.map((b) => b.toString(16).padStart(2, '0')).join('');
    }, SESSION, expected.length);
    assert.equal(hex, expected.toString('hex'));
    assert.deepEqual(await invoke(main, 'stop_native_airplay', { sessionId: SESSION }), { ok: true, value: null });
  } finally {
    await scripted.stop();
    ownHome.remove();
  }
});
