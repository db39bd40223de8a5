// Transient pair-setup many times in a row against the real receiver program
// with fast-srp-hap, which zero-fills A, B and S to 384 bytes when it hashes
// them: every pairing must succeed, also the few in which one of the three has a
// leading zero byte (the receiver's own form hashes them without).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { Receiver, hex } from './lib/receiver.mjs';
import { M1_TRANSIENT, SetupClient } from './lib/pairing.mjs';

// The library's default PIN: transient pair-setup proves it when no PIN is configured.
const DEFAULT_PIN = '3939';

const post = (client, path, body) => client.request('POST', path, {
  body, headers: { 'Content-Type': 'application/octet-stream' },
});

describe('a zero-filling sender', () => {
  let receiver;
  before(async () => {
    receiver = await Receiver.start();
  });
  after(async () => assert.equal(await receiver.stop(), 0, receiver.log));

  test('300 transient pairings in a row with a zero-filling sender all succeed', async () => {
    let differed = 0;
    for (let i = 0; i < 300; i += 1) {
      const client = await receiver.connect();
      const m2 = await post(client, '/pair-setup', M1_TRANSIENT());
      const srp = new SetupClient(m2.body, DEFAULT_PIN, randomBytes(32));
      const m4 = await post(client, '/pair-setup', srp.m3());
      assert.doesNotThrow(() => srp.checkM4(m4.body), `pairing ${i}: ${hex(m4.body)}`);
      if (srp.formsDiffer) differed += 1;
      client.encrypt(srp.sessionKey);
      assert.equal((await client.request('OPTIONS', '*')).status, 200, `pairing ${i}`);
      client.close();
    }
    // About 3.5 in 300 have a leading zero in A, B or S; each of them paired.
    console.log(`# zero-filled form differed in ${differed} of 300 pairings`);
  });
});
