// A sender pairs and sets up an audio stream on the real receiver program while
// others hold connections open: a thousand silent sockets, a head sent a byte a
// second and a body that never arrives; then more silent sockets while it
// streams. Run at the application's connection limit (1) and at the default (10).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { Receiver, utf8 } from './lib/receiver.mjs';
import { M1_TRANSIENT, SetupClient, tlvDecode, T } from './lib/pairing.mjs';

// The library's default PIN: transient pair-setup proves it when no PIN is configured.
const DEFAULT_PIN = '3939';
// Short deadlines keep the test fast; the sender's exchange needs milliseconds.
const DEADLINES = ['--deadlines-ms', '4000,4000,20000'];

const post = (client, path, body) => client.request('POST', path, {
  body, headers: { 'Content-Type': 'application/octet-stream' },
});

// Transient M1 to M4 with fast-srp-hap (which zero-fills A, B and S).
async function pairTransient(client) {
  const m2 = await post(client, '/pair-setup', M1_TRANSIENT());
  assert.equal(m2.status, 200);
  assert.equal(tlvDecode(m2.body).get(T.State)[0], 2);
  const srp = new SetupClient(m2.body, DEFAULT_PIN, randomBytes(32));
  const m4 = await post(client, '/pair-setup', srp.m3());
  srp.checkM4(m4.body);
  return srp.sessionKey;
}

const xml = (inner) => utf8(`<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">${inner}</plist>`);

// Sockets that connect and then say nothing; they end when the receiver closes them.
async function silentSockets(port, count) {
  const sockets = [];
  for (let i = 0; i < count; i += 100) {
    const batch = [];
    for (let j = i; j < Math.min(count, i + 100); j += 1) {
      const socket = net.connect({ host: '127.0.0.1', port });
      socket.on('error', () => {});
      batch.push(once(socket, 'connect').catch(() => {}));
      sockets.push(socket);
    }
    await Promise.all(batch);
  }
  return sockets;
}

function slowHead(port) {
  const socket = net.connect({ host: '127.0.0.1', port });
  socket.on('error', () => {});
  const head = `OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nX-Pad: ${'a'.repeat(1000)}\r\n\r\n`;
  let at = 0;
  const timer = setInterval(() => {
    if (socket.destroyed || at >= head.length) return;
    socket.write(head[at]);
    at += 1;
  }, 1000);
  return { socket, stop: () => clearInterval(timer) };
}

function unfinishedBody(port) {
  const socket = net.connect({ host: '127.0.0.1', port });
  socket.on('error', () => {});
  socket.write('POST /pair-setup RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 100000\r\n\r\n0123456789');
  return socket;
}

for (const limit of ['1', '10']) {
  describe(`receiver with ${limit} connection(s) under idle and slow connections`, () => {
    let receiver;
    before(async () => {
      receiver = await Receiver.start(['--max-connections', limit, ...DEADLINES]);
    });
    after(async () => assert.equal(await receiver.stop(), 0, receiver.log));

    test('a sender pairs and sets up a stream while others hold connections', async () => {
      const attackers = await silentSockets(receiver.port, 1000);
      const slow = slowHead(receiver.port);
      const unfinished = unfinishedBody(receiver.port);
      await new Promise((r) => setTimeout(r, 100));
      try {
        const client = await receiver.connect();
        const info = await client.request('GET', '/info');
        assert.equal(info.status, 200);
        const key = await pairTransient(client);
        client.encrypt(key);
        const first = await client.request('SETUP', 'rtsp://127.0.0.1/1', {
          body: xml('<dict><key>timingProtocol</key><string>None</string></dict>'),
        });
        assert.equal(first.status, 200);
        const shk = Buffer.alloc(32, 7).toString('base64');
        const second = await client.request('SETUP', 'rtsp://127.0.0.1/1', {
          body: xml(`<dict><key>streams</key><array><dict><key>type</key><integer>96</integer>
            <key>ct</key><integer>2</integer><key>shk</key><data>${shk}</data></dict></array></dict>`),
        });
        assert.equal(second.status, 200);
        assert.match(second.headers['content-type'], /binary-plist/);
        await receiver.waitForLog(/AP2 realtime ALAC/);

        // More newcomers while the sender streams: its place is kept.
        const more = await silentSockets(receiver.port, 200);
        const feedback = await client.request('POST', '/feedback');
        assert.equal(feedback.status, 200);
        assert.equal((await client.request('OPTIONS', '*')).status, 200);
        more.forEach((s) => s.destroy());
        client.close();
      } finally {
        slow.stop();
        slow.socket.destroy();
        unfinished.destroy();
        attackers.forEach((s) => s.destroy());
      }
    });

    test('silent, slow and unfinished connections are closed by their deadlines', async () => {
      const closed = (socket) => new Promise((resolve) => {
        if (socket.destroyed) resolve();
        socket.on('close', resolve);
      });
      const [silent] = await silentSockets(receiver.port, 1);
      const slow = slowHead(receiver.port);
      // Within its limit a newcomer would displace these; one at a time they end by time.
      const ends = [closed(silent)];
      if (limit !== '1') ends.push(closed(slow.socket));
      await Promise.race([
        Promise.all(ends),
        new Promise((_, reject) => setTimeout(() => reject(new Error('not closed within 20 s')), 20000)),
      ]);
      slow.stop();
      slow.socket.destroy();
      const unfinished = unfinishedBody(receiver.port);
      await Promise.race([
        closed(unfinished),
        new Promise((_, reject) => setTimeout(() => reject(new Error('not closed within 20 s')), 20000)),
      ]);
    });
  });
}
