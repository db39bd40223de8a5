// Screen mirroring through the whole application: a sender written here (Node's own sockets and
// AES, Python's plistlib) asks the app's real receiver for a mirroring stream and sends an H.264
// clip that ffmpeg made; page JavaScript reads it back through the bridge as kind 1 and kind 2
// records, byte for byte. No phone hands the stream key over here, so the test program takes it
// from the environment (the key exchange itself is outside what this build does).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createCipheriv, createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sharedApp, quietReceiver, pageOf, invoke, waitFor } from './lib/desktop.mjs';

const SESSION = '5b1c9e2a-7d3f-4e8a-9b6c-1a2b3c4d5e6f';
const STREAM_KEY = randomBytes(16);
const STREAM_ID = 4242424242n;

const shared = sharedApp(process.env.QUORVALE_KEYED_AIRPLAY_APP, {
  env: { ...quietReceiver, QUORVALE_TEST_STREAM_KEY: STREAM_KEY.toString('hex') },
});

const work = mkdtempSync(join(tmpdir(), 'quorvale-mirroring-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

// ffprobe's hex dump ("00000000: 0164 000d ...  ascii") back to bytes.
const fromDump = (dump) => Buffer.from(dump.split('\n').filter((l) => l.includes(':'))
  .map((l) => l.slice(l.indexOf(':') + 1).split('  ')[0].replace(/ /g, '')).join(''), 'hex');

// A 3 s clip from libx264 in MP4: the avcC record and the length-prefixed samples, as ffprobe reads them.
function makeClip() {
  const mp4 = join(work, 'clip.mp4');
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=30',
    '-t', '3', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-bf', '2', '-g', '30', mp4]);
  const probe = (what) => JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v', what, '-show_data',
    '-of', 'json', mp4], { maxBuffer: 64 << 20, encoding: 'utf8' }));
  const avcc = fromDump(probe('-show_streams').streams[0].extradata);
  const samples = probe('-show_packets').packets.map((p) => ({ pts: BigInt(p.pts), data: fromDump(p.data) }));
  return { avcc, samples };
}

// Property lists by Python's plistlib.
function plist(expression) {
  return execFileSync('python3', ['-c', `import plistlib,sys; sys.stdout.buffer.write(plistlib.dumps(${expression}, fmt=plistlib.FMT_BINARY))`]);
}
function readPlist(bytes) {
  const file = join(work, `reply-${Date.now()}.plist`);
  writeFileSync(file, bytes);
  return JSON.parse(execFileSync('python3', ['-c', 'import json,plistlib,sys; print(json.dumps(plistlib.load(open(sys.argv[1],"rb"))))', file], { encoding: 'utf8' }));
}

// TCP ports the application listens on, other than its remote-debugging one.
function listeningPorts() {
  const group = new Set();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2] === String(shared.app.proc.pid)) group.add(pid);
    } catch { /* gone meanwhile */ }
  }
  const ports = new Set();
  for (const line of execFileSync('ss', ['-ltnpH'], { encoding: 'utf8' }).split('\n')) {
    if (![...line.matchAll(/pid=(\d+)/g)].some((m) => group.has(m[1]))) continue;
    const port = Number(line.split(/\s+/)[3]?.split(':').pop());
    if (port && port !== shared.app.port) ports.add(port);
  }
  return [...ports];
}

// A control connection: one request at a time, replies read by their Content-Length.
function controlConnection(port) {
  const socket = connect(port, '127.0.0.1');
  let pending = Buffer.alloc(0);
  let waiter = null;
  const settle = () => {
    const end = pending.indexOf('\r\n\r\n');
    if (!waiter || end < 0) return;
    const head = pending.subarray(0, end).toString('latin1');
    const length = Number(/Content-Length: (\d+)/i.exec(head)?.[1] ?? 0);
    if (pending.length < end + 4 + length) return;
    const body = pending.subarray(end + 4, end + 4 + length);
    pending = pending.subarray(end + 4 + length);
    const w = waiter;
    waiter = null;
    w({ head, body });
  };
  socket.on('data', (d) => { pending = Buffer.concat([pending, d]); settle(); });
  let cseq = 0;
  return {
    request(method, url, body) {
      cseq += 1;
      const head = `${method} ${url} RTSP/1.0\r\nCSeq: ${cseq}\r\n` +
        (body ? `Content-Type: application/x-apple-binary-plist\r\nContent-Length: ${body.length}\r\n` : '') + '\r\n';
      return new Promise((resolve, reject) => {
        waiter = resolve;
        setTimeout(() => reject(new Error(`no reply to ${method} ${url}`)), 5000);
        socket.write(Buffer.concat([Buffer.from(head, 'latin1'), body ?? Buffer.alloc(0)]));
      });
    },
    close: () => socket.destroy(),
  };
}

function mirrorPacket(type, timestamp, payload) {
  const header = Buffer.alloc(128);
  header.writeUInt32LE(payload.length, 0);
  header.writeUInt8(type, 4);
  header.writeBigUInt64LE(timestamp, 8);
  return Buffer.concat([header, payload]);
}

test('an ffmpeg clip mirrored to the receiver reaches the page as kind 1 and kind 2 records', async () => {
  const clip = makeClip();
  assert.ok(clip.samples.length >= 80, `clip of ${clip.samples.length} samples`);
  const main = await pageOf(shared.app, 'main');
  const before = listeningPorts();
  const started = await invoke(main, 'start_native_airplay', { sessionId: SESSION });
  assert.equal(started.ok, true, JSON.stringify(started));
  const [port] = listeningPorts().filter((p) => !before.includes(p));
  assert.ok(port, 'the receiver listens');

  // The page reads as the player does, until the stream's end arrives.
  const reading = main.evaluate(async (id) => {
    const ipc = window.__QUORVALE_IPC__;
    const records = [];
    for (let i = 0; i < 120 && !records.some((r) => r.kind === 5); i++) {
      const batch = new DataView(await ipc.invoke('read_native_airplay', { sessionId: id }));
      for (let at = 0; at < batch.byteLength;) {
        const length = batch.getUint32(at, true);
        const bytes = new Uint8Array(batch.buffer, at + 4, length);
        records.push({
          kind: bytes[0],
          timestamp: batch.getBigUint64(at + 5, true).toString(),
          hex: Array.from(bytes.subarray(9), (b) => b.toString(16).padStart(2, '0')).join(''),
        });
        at += 4 + length;
      }
    }
    return records;
  }, SESSION);

  const control = controlConnection(port);
  const info = await control.request('GET', '/info');
  assert.deepEqual(readPlist(info.body).displays?.length, 1, 'the receiver offers a display');
  const session = await control.request('SETUP', 'rtsp://127.0.0.1/1', plist('{"isScreenMirroringSession": True, "timingProtocol": "NTP"}'));
  assert.deepEqual(Object.keys(readPlist(session.body)), ['eventPort', 'timingPort']);
  const setup = await control.request('SETUP', 'rtsp://127.0.0.1/1',
    plist(`{"streams": [{"type": 110, "streamConnectionID": ${STREAM_ID}}]}`));
  const [stream] = readPlist(setup.body).streams;
  assert.equal(stream.type, 110);

  // The stream's key and IV as the sender derives them; one AES-CTR stream over the frames only.
  const derive = (label) => createHash('sha512').update(`${label}${STREAM_ID}`).update(STREAM_KEY).digest().subarray(0, 16);
  const cipher = createCipheriv('aes-128-ctr', derive('AirPlayStreamKey'), derive('AirPlayStreamIV'));
  const stamp = (pts) => (pts << 32n) / 15360n + (1n << 40n);
  const expected = [{ kind: 1, timestamp: stamp(0n).toString(), hex: clip.avcc.toString('hex') }];
  const packets = [mirrorPacket(1, stamp(0n), clip.avcc)];
  clip.samples.forEach((sample, i) => {
    // A property list and an unknown packet in between: the bridge passes neither on.
    if (i === 10) packets.push(mirrorPacket(5, stamp(sample.pts), plist('{"state": "mirroring"}')));
    if (i === 20) packets.push(mirrorPacket(2, stamp(sample.pts), Buffer.from('deadbeef', 'hex')));
    packets.push(mirrorPacket(0, stamp(sample.pts), cipher.update(sample.data)));
    expected.push({ kind: 2, timestamp: stamp(sample.pts).toString(), hex: sample.data.toString('hex') });
  });
  expected.push({ kind: 5, timestamp: '0', hex: '' });

  const data = connect(stream.dataPort, '127.0.0.1');
  await new Promise((resolve, reject) => { data.once('connect', resolve); data.once('error', reject); });
  for (const packet of packets) data.write(packet);
  await new Promise((resolve) => data.end(resolve));

  const records = await reading;
  assert.equal(records.length, expected.length, `records: ${records.map((r) => r.kind).join(',')}`);
  records.forEach((r, i) => assert.deepEqual(r, expected[i], `record ${i}`));

  control.close();
  assert.deepEqual(await invoke(main, 'stop_native_airplay', { sessionId: SESSION }), { ok: true, value: null });
  await waitFor('the receiver to stop', () => !listeningPorts().includes(port));
});
