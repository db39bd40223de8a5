// The sender's side of the legacy 68-byte pair-verify, on @noble: X25519, Ed25519,
// SHA-512 and AES-128 in counter mode.
import { ctr } from '@noble/ciphers/aes.js';
import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { sha512 } from '@noble/hashes/sha2.js';
import { concat, utf8 } from './receiver.mjs';

export class LegacySender {
  constructor() {
    this.ephemeralSecret = x25519.utils.randomSecretKey();
    this.ephemeral = x25519.getPublicKey(this.ephemeralSecret);
    this.signingSecret = ed25519.utils.randomSecretKey();
    this.signingKey = ed25519.getPublicKey(this.signingSecret);
  }

  // Flag 1, three bytes not examined, our X25519 and Ed25519 keys.
  handshake() {
    return concat(Uint8Array.of(1, 0, 0, 0), this.ephemeral, this.signingKey);
  }

  // The first 128 keystream bytes: 0 to 63 cover the receiver's signature, 64 to 127 ours.
  #keystream() {
    const derive = (label) => sha512(concat(utf8(label), this.shared)).subarray(0, 16);
    return ctr(derive('Pair-Verify-AES-Key'), derive('Pair-Verify-AES-IV')).encrypt(new Uint8Array(128));
  }

  // True when the 96-byte answer holds the receiver's ephemeral key and its
  // signature, by the legacy key, of that key followed by ours.
  checkAnswer(answer, legacyKey) {
    this.receiverEphemeral = answer.subarray(0, 32);
    this.shared = x25519.getSharedSecret(this.ephemeralSecret, this.receiverEphemeral);
    const stream = this.#keystream();
    const signature = answer.subarray(32, 96).map((b, i) => b ^ stream[i]);
    return ed25519.verify(signature, concat(this.receiverEphemeral, this.ephemeral), legacyKey);
  }

  // Flag 0, three bytes, our signature of our key followed by the receiver's.
  finish() {
    const stream = this.#keystream();
    const signature = ed25519.sign(concat(this.ephemeral, this.receiverEphemeral), this.signingSecret);
    return concat(Uint8Array.of(0, 0, 0, 0), signature.map((b, i) => b ^ stream[64 + i]));
  }
}
