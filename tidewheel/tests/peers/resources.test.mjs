// What the real receiver program lets others take from it: a child process
// started while the receiver serves inherits none of its descriptors (so the
// port is free again the moment the receiver stops), and ten senders that post
// 32 MiB bodies at once cannot make it hold more than its memory budget.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { Receiver, RtspClient, concat, utf8 } from './lib/receiver.mjs';
import { M1_TRANSIENT, SetupClient } from './lib/pairing.mjs';

const DEFAULT_PIN = '3939';
const post = (client, path, body) => client.request('POST', path, {
  body, headers: { 'Content-Type': 'application/octet-stream' },
});
const xml = (inner) => utf8(`<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">${inner}</plist>`);
const SDP = utf8('v=0\r\no=sender 1 0 IN IP4 127.0.0.1\r\ns=sender\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n'
  + 'm=audio 0 RTP/AVP 96\r\na=rtpmap:96 AppleLossless\r\na=fmtp:96 352 0 16 40 10 14 2 255 0 0 44100\r\n');

// What each descriptor of a process is ("socket:[123]", a path, "pipe:[4]").
function descriptors(pid) {
  const out = new Map();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      out.set(Number(fd), readlinkSync(`/proc/${pid}/fd/${fd}`));
    } catch {
      // closed while we looked
    }
  }
  return out;
}

async function connectTo(port) {
  const socket = net.connect({ host: '127.0.0.1', port });
  socket.on('error', () => {});
  await once(socket, 'connect');
  return socket;
}

describe('descriptors of a running receiver', () => {
  let dir;
  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'tidewheel-fds-'));
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  test('a child started by the receiver\'s process holds none of them, and the port is free once it stops', async () => {
    const pcm = join(dir, 'out.pcm');
    const receiver = await Receiver.start(['--pcm-out', pcm]);
    let child = 0;
    try {
      // An AirPlay 1 session over UDP: data, control and timing sockets, and the
      // PCM file, opened when the stream starts.
      const ap1 = await receiver.connect();
      const announce = await ap1.request('ANNOUNCE', 'rtsp://127.0.0.1/1', {
        body: SDP, headers: { 'Content-Type': 'application/sdp' },
      });
      assert.equal(announce.status, 200);
      const setup = await ap1.request('SETUP', 'rtsp://127.0.0.1/1', {
        headers: { Transport: 'RTP/AVP/UDP;unicast;mode=record;control_port=0;timing_port=0' },
      });
      assert.match(setup.headers.transport ?? '', /server_port=\d+/);
      assert.ok(existsSync(pcm), 'the PCM file was not opened');

      // An AirPlay 2 session: the event channel and a buffered stream, both
      // connected (accepted sockets). A second audio stream would stop this one.
      const ap2 = await receiver.connect();
      const m2 = await post(ap2, '/pair-setup', M1_TRANSIENT());
      const srp = new SetupClient(m2.body, DEFAULT_PIN, randomBytes(32));
      srp.checkM4((await post(ap2, '/pair-setup', srp.m3())).body);
      ap2.encrypt(srp.sessionKey);
      const shk = `<key>shk</key><data>${Buffer.alloc(32, 7).toString('base64')}</data>`;
      const setups = [
        xml('<dict><key>timingProtocol</key><string>None</string></dict>'),
        xml(`<dict><key>streams</key><array><dict><key>type</key><integer>103</integer>${shk}</dict></array></dict>`),
      ];
      for (const body of setups) assert.equal((await ap2.request('SETUP', 'rtsp://127.0.0.1/1', { body })).status, 200);
      const eventPort = Number((await receiver.waitForLog(/event_port=(\d+)/)).match(/event_port=(\d+)/)[1]);
      const audioPort = Number((await receiver.waitForLog(/audio_port=(\d+)/)).match(/audio_port=(\d+)/)[1]);
      const dataSockets = [await connectTo(eventPort), await connectTo(audioPort)];
      await receiver.waitForLog(/Event channel client connected/);
      await receiver.waitForLog(/Buffered audio client connected/);

      const own = descriptors(receiver.child.pid);
      const owned = [...own.values()];
      assert.ok(owned.includes(pcm), 'the receiver holds its PCM file');
      assert.ok(owned.filter((t) => t.startsWith('socket:')).length >= 8, `receiver descriptors: ${owned.join(' ')}`);

      const lines = [];
      receiver.child.stdout.on('data', (chunk) => lines.push(...String(chunk).split('\n')));
      process.kill(receiver.child.pid, 'SIGUSR1');
      const deadline = Date.now() + 5000;
      while (!lines.some((l) => l.startsWith('child ')) && Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 20));
      }
      child = Number(lines.find((l) => l.startsWith('child '))?.slice(6) ?? 0);
      assert.ok(child > 0, 'no child was started');
      // The child has exec'd once its command line is the one it was given.
      while (!readFileSync(`/proc/${child}/cmdline`, 'latin1').startsWith('/bin/sleep') && Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 20));
      }
      // Standard input, output and error are given to children on purpose, and
      // what the test's own runner leaves open passes through the receiver to
      // its child; nothing of the receiver's may follow them.
      const harness = descriptors(process.pid);
      const inherited = [...descriptors(child)].filter(([fd, target]) => fd > 2 && harness.get(fd) !== target);
      assert.deepEqual(inherited, [], `the child inherited ${inherited.map(([fd, t]) => `${fd}=${t}`).join(' ')}`);

      dataSockets.forEach((s) => s.destroy());
      ap1.close();
      ap2.close();
      const port = receiver.port;
      assert.equal(await receiver.stop(), 0, receiver.log);
      // The child still runs; the port is free at once.
      const server = net.createServer();
      await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen({ host: '127.0.0.1', port }, resolve);
      });
      server.close();
    } finally {
      if (child > 0) process.kill(child, 'SIGKILL');
      await receiver.stop();
    }
  });
});

// The peak resident memory the receiver may reach while ten senders each post a
// 32 MiB body at once: the bodies in flight share a 64 MiB budget, and a body
// is held once while its handler reads it.
const PEAK_BUDGET_MIB = 192;
const BODY_BYTES = 32 * 1024 * 1024;
const peakMib = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'latin1').match(/VmHWM:\s+(\d+) kB/)[1]) / 1024;

// Under ThreadSanitizer the receiver cannot read a refused 32 MiB body within its own request
// deadline, and its peak says nothing there: the memory case runs in the other builds.
describe('memory of a receiver under large bodies', { skip: process.env.TSAN_OPTIONS ? 'not under ThreadSanitizer' : false }, () => {
  let receiver;
  before(async () => {
    receiver = await Receiver.start([]);
  });
  after(async () => assert.equal(await receiver.stop(), 0, receiver.log));

  test(`ten parallel 32 MiB bodies keep the peak resident memory under ${PEAK_BUDGET_MIB} MiB`, async () => {
    const before = peakMib(receiver.child.pid);
    const requests = [];
    for (let i = 0; i < 10; i += 1) {
      // Bodies the handlers do read: a property list that is not one (SETUP)
      // and parameters that are text (SET_PARAMETER).
      const setup = i % 2 === 0;
      const body = new Uint8Array(BODY_BYTES).fill(setup ? 0x41 : 0x20);
      if (setup) body.set(utf8('bplist00'));
      const head = [`${setup ? 'SETUP' : 'SET_PARAMETER'} rtsp://127.0.0.1/1 RTSP/1.0`, `CSeq: ${i + 1}`,
        `Content-Type: ${setup ? 'application/x-apple-binary-plist' : 'text/parameters'}`,
        `Content-Length: ${BODY_BYTES}`, '', ''].join('\r\n');
      requests.push((async () => {
        const client = await RtspClient.connect(receiver.port);
        client.send(concat(utf8(head), body));
        const reply = await client.reply(120000);
        // A body beyond the budget is refused from its head and read to its end;
        // the connection goes on. The next answer comes only once the receiver has read
        // the whole refused body, which takes its time on a loaded or instrumented build.
        if (reply.status === 503) assert.equal((await client.request('OPTIONS', '*', { timeoutMs: 120000 })).status, 200);
        client.close();
        return reply.status;
      })());
    }
    const statuses = await Promise.all(requests);
    const peak = peakMib(receiver.child.pid);
    const refused = statuses.filter((s) => s === 503).length;
    console.log(`# peak resident memory ${peak.toFixed(1)} MiB (${before.toFixed(1)} MiB at start); `
      + `${10 - refused} bodies taken, ${refused} refused with 503`);
    assert.ok(statuses.every((s) => s === 200 || s === 503), statuses.join(' '));
    assert.ok(statuses.includes(200), 'no body was taken');
    // AddressSanitizer keeps freed memory in quarantine: its peak says nothing.
    if (!process.env.ASAN_OPTIONS) assert.ok(peak < PEAK_BUDGET_MIB, `peak ${peak} MiB`);
  });
});
