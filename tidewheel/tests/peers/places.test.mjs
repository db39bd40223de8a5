// Who keeps a connection place on the real receiver program. Idle connections
// that announced, paired or set up a session without starting to play hold
// every place; a sender must still be served at once, at the application's
// connection limit (1) and at the default (10). A session that plays, or played
// and is paused, keeps its place against newcomers and past the deadlines.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { Receiver, utf8 } from './lib/receiver.mjs';
import { M1_TRANSIENT, SetupClient, tlvDecode, T } from './lib/pairing.mjs';

// The library's default PIN: transient pair-setup proves it when no PIN is configured.
const DEFAULT_PIN = '3939';
// First request, request, and the time to start playing; short so that the
// deadline case runs quickly, long enough for the exchanges on a loaded machine.
const SESSION_DEADLINE_MS = 6000;
const DEADLINES = ['--deadlines-ms', `4000,4000,${SESSION_DEADLINE_MS}`];

const post = (client, path, body) => client.request('POST', path, {
  body, headers: { 'Content-Type': 'application/octet-stream' },
});
const xml = (inner) => utf8(`<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">${inner}</plist>`);
const SESSION = xml('<dict><key>timingProtocol</key><string>None</string></dict>');
const REALTIME = xml(`<dict><key>streams</key><array><dict><key>type</key><integer>96</integer>
  <key>ct</key><integer>2</integer><key>shk</key><data>${Buffer.alloc(32, 7).toString('base64')}</data></dict></array></dict>`);
const SDP = utf8('v=0\r\no=sender 1 0 IN IP4 127.0.0.1\r\ns=sender\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n'
  + 'm=audio 0 RTP/AVP 96\r\na=rtpmap:96 AppleLossless\r\na=fmtp:96 352 0 16 40 10 14 2 255 0 0 44100\r\n');
const UDP_TRANSPORT = 'RTP/AVP/UDP;unicast;mode=record;control_port=0;timing_port=0';

async function pairTransient(client) {
  const m2 = await post(client, '/pair-setup', M1_TRANSIENT());
  assert.equal(tlvDecode(m2.body).get(T.State)[0], 2);
  const srp = new SetupClient(m2.body, DEFAULT_PIN, randomBytes(32));
  const m4 = await post(client, '/pair-setup', srp.m3());
  srp.checkM4(m4.body);
  client.encrypt(srp.sessionKey);
}

async function announce(client) {
  assert.equal((await client.request('OPTIONS', '*')).status, 200);
  const reply = await client.request('ANNOUNCE', 'rtsp://127.0.0.1/1', {
    body: SDP, headers: { 'Content-Type': 'application/sdp' },
  });
  assert.equal(reply.status, 200);
}

// The idle connections that must not hold a place: each makes its exchange and
// then says nothing more.
const HOLDERS = [
  { name: 'OPTIONS and ANNOUNCE', open: announce },
  { name: 'an idle transient pairing', open: pairTransient },
  {
    name: 'an AirPlay 1 SETUP that never starts to play',
    open: async (client) => {
      await announce(client);
      const setup = await client.request('SETUP', 'rtsp://127.0.0.1/1', { headers: { Transport: UDP_TRANSPORT } });
      assert.match(setup.headers.transport ?? '', /server_port=\d+/);
    },
  },
  {
    name: 'an AirPlay 2 session SETUP that never sets up a stream',
    open: async (client) => {
      await pairTransient(client);
      assert.equal((await client.request('SETUP', 'rtsp://127.0.0.1/1', { body: SESSION })).status, 200);
    },
  },
];

// A sender's whole start: GET /info, transient pairing, both SETUP phases; it
// then holds a realtime stream.
async function streamingSender(receiver) {
  const client = await receiver.connect();
  assert.equal((await client.request('GET', '/info')).status, 200);
  await pairTransient(client);
  assert.equal((await client.request('SETUP', 'rtsp://127.0.0.1/1', { body: SESSION })).status, 200);
  const stream = await client.request('SETUP', 'rtsp://127.0.0.1/1', { body: REALTIME });
  assert.equal(stream.status, 200);
  assert.match(stream.headers['content-type'], /binary-plist/);
  return client;
}

// An AirPlay 1 sender that played and paused: ANNOUNCE, SETUP, RECORD, FLUSH.
async function pausedPlayer(receiver) {
  const client = await receiver.connect();
  await announce(client);
  const setup = await client.request('SETUP', 'rtsp://127.0.0.1/1', { headers: { Transport: UDP_TRANSPORT } });
  assert.match(setup.headers.transport ?? '', /server_port=\d+/);
  assert.equal((await client.request('RECORD', 'rtsp://127.0.0.1/1', { headers: { 'RTP-Info': 'seq=1;rtptime=0' } })).status, 200);
  assert.equal((await client.request('FLUSH', 'rtsp://127.0.0.1/1', { headers: { 'RTP-Info': 'seq=2' } })).status, 200);
  return client;
}

// Newcomers that each ask for OPTIONS (or are closed); they fill whatever place
// is free and try to take the others.
async function newcomers(port, count) {
  const sockets = [];
  for (let i = 0; i < count; i += 1) {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.on('error', () => {});
    await once(socket, 'connect').catch(() => {});
    socket.write('OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n');
    sockets.push(socket);
  }
  return sockets;
}

// Closes a client and waits until the receiver has let its place go, so that
// the next test starts with every place free.
async function closeAndWait(receiver, client) {
  const port = client.socket.localPort;
  client.close();
  await receiver.waitForLog(new RegExp(`Connection closed remote=127\\.0\\.0\\.1:${port}\\b`));
}

async function closedWithin(client, ms) {
  const end = Date.now() + ms;
  while (!client.ended && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
  return client.ended;
}

for (const limit of [1, 10]) {
  describe(`receiver with ${limit} connection place(s)`, () => {
    let receiver;
    before(async () => {
      receiver = await Receiver.start(['--max-connections', String(limit), ...DEADLINES]);
    });
    after(async () => assert.equal(await receiver.stop(), 0, receiver.log));

    for (const holder of HOLDERS) {
      test(`a sender is served while ten connections hold the places with ${holder.name}`, async () => {
        const held = [];
        try {
          // One after another: with one place each takes it from the one before.
          for (let i = 0; i < 10; i += 1) {
            const client = await receiver.connect();
            await holder.open(client);
            held.push(client);
          }
          // The receiver never queues a newcomer: a sender locked out is closed
          // at once, with nothing written, and its first request fails.
          const sender = await streamingSender(receiver);
          // The sender's place is kept while newcomers arrive.
          const more = await newcomers(receiver.port, 2 * limit + 2);
          assert.equal((await sender.request('OPTIONS', '*')).status, 200);
          more.forEach((s) => s.destroy());
          await closeAndWait(receiver, sender);
        } finally {
          held.forEach((c) => c.close());
        }
      });
    }

    for (const [name, open] of [['a streaming sender', streamingSender], ['a paused player', pausedPlayer]]) {
      test(`${name} keeps its place past the deadlines and against newcomers`, async () => {
        const opened = Date.now();
        const kept = await open(receiver);
        // Beside it, when there is room, an announcement that never plays: the
        // deadline closes it.
        const idle = limit > 1 ? await receiver.connect() : null;
        if (idle) {
          await announce(idle);
          assert.equal(await closedWithin(idle, 4 * SESSION_DEADLINE_MS), true, 'an idle announcement outlived its deadline');
        }
        // The kept session's own deadline would have passed by now.
        const left = opened + SESSION_DEADLINE_MS + 1000 - Date.now();
        if (left > 0) await new Promise((r) => setTimeout(r, left));
        assert.equal(kept.ended, false);
        const more = await newcomers(receiver.port, 3 * limit);
        assert.equal((await kept.request('OPTIONS', '*')).status, 200);
        more.forEach((s) => s.destroy());
        await closeAndWait(receiver, kept);
        idle?.close();
      });
    }
  });
}
