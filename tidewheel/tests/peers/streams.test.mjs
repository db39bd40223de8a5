// Every kind of stream is set up and torn down 200 times on the real receiver
// program by senders that never connect to the ports it answers. Whatever a
// stream opened (listeners, sockets, the descriptors of its tasks) must be gone
// once its connection is: the receiver's descriptor count returns to where it
// was before the cycles.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { Receiver, utf8 } from './lib/receiver.mjs';
import { M1_NORMAL, SetupClient, VerifyClient, m5, makeIdentity, readM6 } from './lib/pairing.mjs';

const PIN = '2580';
const CYCLES = 200;
// Data ports wait 30 s for their sender unless TEARDOWN or the end of the
// connection closes them first; this is well inside that, and far above what
// closing takes.
const SETTLE_MS = 15000;
// Mirroring needs a media key, which no sender hands over here.
const MIRRORING_KEY = '00112233445566778899aabbccddeeff';

const post = (client, path, body) => client.request('POST', path, {
  body, headers: { 'Content-Type': 'application/octet-stream' },
});

const xml = (inner) => utf8(`<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">${inner}</plist>`);
const streams = (inner) => xml(`<dict><key>streams</key><array><dict>${inner}</dict></array></dict>`);
const shk = `<key>shk</key><data>${Buffer.alloc(32, 7).toString('base64')}</data>`;

const descriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;

async function settled(pid, baseline) {
  const end = Date.now() + SETTLE_MS;
  let count = descriptors(pid);
  while (count > baseline && Date.now() < end) {
    await new Promise((r) => setTimeout(r, 50));
    count = descriptors(pid);
  }
  return count;
}

// Each kind: the requests that open it, in order, with the status each must get.
const SESSION = { body: xml('<dict><key>timingProtocol</key><string>None</string></dict>') };
const PAIRED_KINDS = [
  { name: 'event channel', setups: [SESSION] },
  { name: 'remote-control event channel', setups: [{ body: xml('<dict><key>isRemoteControlOnly</key><true/></dict>') }] },
  { name: 'realtime audio sealed with the stream key (96)',
    setups: [SESSION, { body: streams(`<key>type</key><integer>96</integer><key>ct</key><integer>2</integer>${shk}`) }] },
  { name: 'realtime RTP audio (96)',
    setups: [SESSION, { body: streams('<key>type</key><integer>96</integer><key>ct</key><integer>2</integer>') }] },
  { name: 'buffered audio (103)',
    setups: [SESSION, { body: streams(`<key>type</key><integer>103</integer>${shk}`) }] },
  { name: 'mirroring (110)',
    setups: [SESSION, { body: streams('<key>type</key><integer>110</integer><key>streamConnectionID</key><integer>5</integer>') }] },
  { name: 'remote-control data (130)',
    setups: [SESSION, { body: streams('<key>type</key><integer>130</integer><key>seed</key><integer>77</integer>') }] },
];

const SDP = utf8('v=0\r\no=sender 1 0 IN IP4 127.0.0.1\r\ns=sender\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n'
  + 'm=audio 0 RTP/AVP 96\r\na=rtpmap:96 AppleLossless\r\na=fmtp:96 352 0 16 40 10 14 2 255 0 0 44100\r\n');
const CLEAR_KINDS = [
  { name: 'RTP audio over UDP after ANNOUNCE', transport: 'RTP/AVP/UDP;unicast;mode=record;control_port=0;timing_port=0' },
  { name: 'RTP audio over TCP after ANNOUNCE', transport: 'RTP/AVP/TCP;unicast;interleaved=0-1;mode=record' },
];

describe('descriptors over repeated stream setups', () => {
  let receiver;
  let paired;
  before(async () => {
    receiver = await Receiver.start(['--pin', PIN, '--mirroring-key', MIRRORING_KEY]);
    // One normal pair-setup; every cycle then pair-verifies with the stored key.
    const client = await receiver.connect();
    const identity = makeIdentity('cycling-sender');
    const m2 = await post(client, '/pair-setup', M1_NORMAL());
    const srp = new SetupClient(m2.body, PIN, randomBytes(32));
    const m4 = await post(client, '/pair-setup', srp.m3());
    srp.checkM4(m4.body);
    const m6 = await post(client, '/pair-setup', m5(srp.sessionKey, identity));
    paired = { identity, receiverKey: readM6(srp.sessionKey, m6.body).publicKey };
    client.close();
    assert.ok(paired, 'pair-setup did not complete');
  });
  after(async () => assert.equal(await receiver.stop(), 0, receiver.log));

  async function pairedCycle(kind) {
    const client = await receiver.connect();
    const verify = new VerifyClient(paired.identity);
    const m2 = await post(client, '/pair-verify', verify.m1());
    const m4 = await post(client, '/pair-verify', verify.m3(m2.body, paired.receiverKey));
    assert.equal(Buffer.from(m4.body).toString('hex'), '060104');
    client.encrypt(verify.shared);
    for (const setup of kind.setups) {
      const reply = await client.request('SETUP', 'rtsp://127.0.0.1/1', setup);
      assert.equal(reply.status, 200, kind.name);
    }
    assert.equal((await client.request('TEARDOWN', 'rtsp://127.0.0.1/1')).status, 200);
    assert.equal(await client.closedWithin(5000), true);
    client.close();
  }

  async function clearCycle(kind) {
    const client = await receiver.connect();
    const announce = await client.request('ANNOUNCE', 'rtsp://127.0.0.1/1', {
      body: SDP, headers: { 'Content-Type': 'application/sdp' },
    });
    assert.equal(announce.status, 200);
    const setup = await client.request('SETUP', 'rtsp://127.0.0.1/1', { headers: { Transport: kind.transport } });
    assert.match(setup.headers.transport ?? '', /server_port=\d+/, kind.name);
    assert.equal((await client.request('TEARDOWN', 'rtsp://127.0.0.1/1')).status, 200);
    assert.equal(await client.closedWithin(5000), true);
    client.close();
  }

  const cases = [
    ...PAIRED_KINDS.map((kind) => ({ kind, cycle: pairedCycle })),
    ...CLEAR_KINDS.map((kind) => ({ kind, cycle: clearCycle })),
  ];
  for (const { kind, cycle } of cases) {
    test(`${kind.name}: ${CYCLES} setups and teardowns leave no descriptor behind`, async () => {
      // A first cycle makes what the receiver creates once (loggers, the
      // runtime's reactor, a stream that lives until the next replaces it).
      await cycle(kind);
      const baseline = descriptors(receiver.child.pid);
      for (let i = 0; i < CYCLES; i += 1) await cycle(kind);
      const count = await settled(receiver.child.pid, baseline);
      assert.ok(count <= baseline, `${count} descriptors after the cycles, ${baseline} before`);
    });
  }
});
