// Pair-setup and pair-verify against the real receiver program over RTSP on
// loopback, with a sender built on fast-srp-hap and @noble.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Receiver, hex } from './lib/receiver.mjs';
import { LegacySender } from './lib/legacy.mjs';
import {
  M1_NORMAL, M1_TRANSIENT, SetupClient, T, VerifyClient, m5, makeIdentity, readM6, tlvDecode,
} from './lib/pairing.mjs';

const HARDWARE = '021a2b3c4d5e';
const DEVICE_ID = '02:1a:2b:3c:4d:5e';
// The library's default PIN: transient pair-setup proves it when no PIN is configured.
const DEFAULT_PIN = '3939';
const PIN = '2580';
// Private values a: the first gives an A without a leading zero byte, the second
// one with (found offline: 5^a mod N starts with 00).
const SECRET_A = Buffer.from('a5'.repeat(32), 'hex');
const SECRET_A_LEADING_ZERO = Buffer.from(`${'a5'.repeat(30)}aa91`, 'hex');
const STATE_ERROR = (state) => `0601${state.toString(16).padStart(2, '0')}070102`;

const post = (client, path, body) => client.request('POST', path, {
  body, headers: { 'Content-Type': 'application/octet-stream' },
});

// Runs M1 to M4; returns the setup client and the M4 reply.
async function setup(client, m1, password, secret, { form = 'fast-srp-hap' } = {}) {
  const m2 = await post(client, '/pair-setup', m1);
  assert.equal(m2.status, 200);
  assert.equal(m2.headers['content-type'], 'application/octet-stream');
  const values = tlvDecode(m2.body);
  assert.equal(values.get(T.State)[0], 2);
  assert.equal(values.get(T.Salt).length, 16);
  assert.equal(values.get(T.PublicKey).length, 384);
  const srp = new SetupClient(m2.body, password, secret);
  const m3 = form === 'fast-srp-hap' ? srp.m3() : srp.m3UnpaddedForm();
  return { srp, m4: await post(client, '/pair-setup', m3) };
}

// Transient M1 to M4 with fast-srp-hap's zero-filled form.
async function transientSetup(client, secret = SECRET_A) {
  const { srp, m4 } = await setup(client, M1_TRANSIENT(), DEFAULT_PIN, secret);
  srp.checkM4(m4.body);
  return { srp };
}

describe('receiver without a configured PIN', () => {
  let receiver;
  before(async () => {
    receiver = await Receiver.start(['--hardware-address', HARDWARE]);
  });
  after(async () => assert.equal(await receiver.stop(), 0, receiver.log));

  test('transient pair-setup with fast-srp-hap, then the connection is encrypted both ways', async () => {
    const client = await receiver.connect();
    const { srp } = await transientSetup(client);
    await receiver.waitForLog(/AP2 transient pair-setup complete/);
    client.encrypt(srp.sessionKey);
    const reply = await client.request('OPTIONS', '*');
    assert.equal(reply.statusLine, 'RTSP/1.0 200 OK');
    assert.equal(reply.headers.cseq, String(client.cseq));
    // A second encrypted round trip continues both counters.
    const again = await client.request('OPTIONS', '*');
    assert.equal(again.headers.cseq, String(client.cseq));
    client.close();
  });

  test('an A with a leading zero byte pairs in the zero-filled form and in the unpadded one', async () => {
    // fast-srp-hap's own exchange: proof, answer and key over A zero-filled.
    const padded = await receiver.connect();
    const { srp: zeroFilled } = await transientSetup(padded, SECRET_A_LEADING_ZERO);
    assert.equal(zeroFilled.A[0], 0);
    padded.encrypt(zeroFilled.sessionKey);
    assert.equal((await padded.request('OPTIONS', '*')).status, 200);
    padded.close();
    // The same exchange hashed without leading zeros: the receiver's proof covers
    // the stripped A and the key is H(S) without leading zeros.
    const client = await receiver.connect();
    const { srp, m4 } = await setup(client, M1_TRANSIENT(), DEFAULT_PIN, SECRET_A_LEADING_ZERO, { form: 'unpadded' });
    const values = tlvDecode(m4.body);
    assert.equal(values.get(T.State)[0], 4);
    assert.equal(hex(values.get(T.Proof)), hex(srp.unpaddedServerProof));
    assert.notEqual(hex(srp.unpaddedKey), hex(zeroFilled.sessionKey));
    client.encrypt(srp.unpaddedKey);
    assert.equal((await client.request('OPTIONS', '*')).status, 200);
    client.close();
  });

  test('M5 after a transient pair-setup is refused', async () => {
    const client = await receiver.connect();
    const { srp } = await transientSetup(client);
    // The transient setup switched the connection; M5 travels encrypted.
    client.encrypt(srp.sessionKey);
    const refused = await post(client, '/pair-setup', m5(srp.sessionKey, makeIdentity('sender')));
    assert.equal(hex(refused.body), STATE_ERROR(6));
    await receiver.waitForLog(/pair-setup M5 failed: pairing handshake failed: M5: not allowed for transient pairing/);
    client.close();
  });
});

describe('receiver with a configured PIN', () => {
  let receiver;
  let paired;  // the sender identity that completed normal pair-setup, and the receiver's key
  before(async () => {
    receiver = await Receiver.start(['--hardware-address', HARDWARE, '--pin', PIN]);
  });
  after(async () => assert.equal(await receiver.stop(), 0, receiver.log));

  test('normal pair-setup with the PIN stores the sender and proves the receiver', async () => {
    const client = await receiver.connect();
    const identity = makeIdentity('sender-one');
    const run = await setup(client, M1_NORMAL(), PIN, SECRET_A);
    run.srp.checkM4(run.m4.body);
    const { srp } = run;
    const m6 = await post(client, '/pair-setup', m5(srp.sessionKey, identity));
    const receiverIdentity = readM6(srp.sessionKey, m6.body);
    assert.equal(receiverIdentity.id, DEVICE_ID);
    await receiver.waitForLog(/AP2 normal pair-setup complete, client key stored client_id=sender-one/);
    // Normal pair-setup leaves the connection in clear.
    assert.equal((await client.request('OPTIONS', '*')).status, 200);
    client.close();
    paired = { identity, receiverKey: receiverIdentity.publicKey };
  });

  test('pair-verify with the stored key encrypts the connection after M4', async () => {
    assert.ok(paired);
    const client = await receiver.connect();
    const verify = new VerifyClient(paired.identity);
    const m2 = await post(client, '/pair-verify', verify.m1());
    const values = tlvDecode(m2.body);
    assert.deepEqual([...values.keys()], [T.State, T.PublicKey, T.EncryptedData]);
    assert.equal(values.get(T.PublicKey).length, 32);
    const m4 = await post(client, '/pair-verify', verify.m3(m2.body, paired.receiverKey));
    assert.equal(hex(m4.body), '060104');
    assert.equal(new TextDecoder().decode(verify.receiverId), DEVICE_ID);
    client.encrypt(verify.shared);
    const reply = await client.request('OPTIONS', '*');
    assert.equal(reply.statusLine, 'RTSP/1.0 200 OK');
    client.close();
  });

  test('pair-verify from an identifier without a stored key: empty answer, still in clear', async () => {
    assert.ok(paired);
    const client = await receiver.connect();
    const verify = new VerifyClient(makeIdentity('never-paired'));
    const m2 = await post(client, '/pair-verify', verify.m1());
    const m4 = await post(client, '/pair-verify', verify.m3(m2.body, paired.receiverKey));
    assert.equal(m4.status, 200);
    assert.equal(m4.body.length, 0);
    await receiver.waitForLog(/pair-verify M3 failed: pairing verification failed/);
    const clear = await client.request('OPTIONS', '*');
    assert.equal(clear.statusLine, 'RTSP/1.0 200 OK');
    client.close();
  });

  test('a transient M1 is refused while a PIN is configured', async () => {
    const client = await receiver.connect();
    const reply = await post(client, '/pair-setup', M1_TRANSIENT());
    assert.equal(hex(reply.body), STATE_ERROR(2));
    await receiver.waitForLog(
      /pair-setup M1 failed: pairing handshake failed: transient pair-setup is disabled when a PIN is configured/);
    client.close();
  });

  test('a wrong PIN gives State 4, Error 2, and a following M5 is refused', async () => {
    const client = await receiver.connect();
    const { m4 } = await setup(client, M1_NORMAL(), '0000', SECRET_A);
    assert.equal(hex(m4.body), STATE_ERROR(4));
    const refused = await post(client, '/pair-setup', m5(new Uint8Array(64), makeIdentity('sender')));
    assert.equal(hex(refused.body), STATE_ERROR(6));
    await receiver.waitForLog(
      /pair-setup M5 failed: pairing handshake failed: M5: pair-setup not verified \(M3 must succeed first\)/);
    // Still in clear.
    assert.equal((await client.request('OPTIONS', '*')).status, 200);
    client.close();
  });
});

describe('legacy pairing', () => {
  let receiver;
  before(async () => {
    receiver = await Receiver.start(['--hardware-address', HARDWARE]);
  });
  after(async () => assert.equal(await receiver.stop(), 0, receiver.log));

  // 32 bytes that are no TLV8 record: the first item declares more than follows.
  const NOT_TLV = new Uint8Array(32).fill(0xff);

  test('the 68-byte exchange authenticates both sides and leaves the connection open', async () => {
    const client = await receiver.connect();
    const keyReply = await post(client, '/pair-setup', NOT_TLV);
    assert.equal(keyReply.body.length, 32);
    const legacyKey = keyReply.body;

    const sender = new LegacySender();
    const answer = await post(client, '/pair-verify', sender.handshake());
    assert.equal(answer.headers['content-type'], 'application/octet-stream');
    assert.equal(answer.body.length, 96);
    assert.ok(sender.checkAnswer(answer.body, legacyKey), 'receiver signature does not verify');

    const finished = await post(client, '/pair-verify', sender.finish());
    assert.equal(finished.status, 200);
    assert.equal(finished.body.length, 0);
    assert.equal(await client.closedWithin(200), false);
    // A finished session takes no second handshake.
    const again = await post(client, '/pair-verify', new LegacySender().handshake());
    assert.equal(again.body.length, 0);
    // The exchange hands nothing on: the connection is still in clear.
    assert.equal((await client.request('OPTIONS', '*')).status, 200);
    client.close();
  });

  test('a finish with a wrong signature closes the connection', async () => {
    const client = await receiver.connect();
    const keyReply = await post(client, '/pair-setup', NOT_TLV);
    const sender = new LegacySender();
    const answer = await post(client, '/pair-verify', sender.handshake());
    assert.ok(sender.checkAnswer(answer.body, keyReply.body));
    const forged = sender.finish();
    forged[10] ^= 1;
    const reply = await post(client, '/pair-verify', forged);
    assert.equal(reply.body.length, 0);
    assert.equal(await client.closedWithin(3000), true);
    await receiver.waitForLog(/AP1 pair-verify finish failed: pairing verification failed/);
  });

  test('a finish before any handshake closes the connection', async () => {
    const client = await receiver.connect();
    const reply = await post(client, '/pair-verify', new Uint8Array(68));
    assert.equal(reply.body.length, 0);
    assert.equal(await client.closedWithin(3000), true);
    await receiver.waitForLog(/AP1 pair-verify finish failed: pairing handshake failed: not in handshake state/);
  });

  test('other legacy bodies get an empty answer', async () => {
    const client = await receiver.connect();
    for (const body of [new LegacySender().handshake().subarray(0, 67), Uint8Array.of(2, 0, 0, 0, ...new Uint8Array(64))]) {
      const reply = await post(client, '/pair-verify', body);
      assert.equal(reply.status, 200);
      assert.equal(reply.body.length, 0);
    }
    assert.equal((await client.request('OPTIONS', '*')).status, 200);
    client.close();
  });

  test('pair-pin-start answers an empty octet-stream', async () => {
    const client = await receiver.connect();
    const reply = await client.request('POST', '/pair-pin-start');
    assert.equal(reply.status, 200);
    assert.equal(reply.headers['content-type'], 'application/octet-stream');
    assert.equal(reply.body.length, 0);
    client.close();
  });
});
