// A sender's side of pair-setup and pair-verify, written from the protocol with
// independent libraries: fast-srp-hap for SRP-6a, @noble for Ed25519, X25519,
// SHA-512, HKDF and ChaCha20-Poly1305.
import srp from 'fast-srp-hap';
import { chacha20poly1305 } from '@noble/ciphers/chacha.js';
import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha512 } from '@noble/hashes/sha2.js';
import { concat, utf8 } from './receiver.mjs';

const { SRP, SrpClient } = srp;

export const T = {
  Method: 0, Identifier: 1, Salt: 2, PublicKey: 3, Proof: 4, EncryptedData: 5, State: 6, Error: 7,
  Signature: 10, Flags: 19,
};

export function tlvEncode(items) {
  const parts = [];
  for (const [type, value] of items) {
    const bytes = value instanceof Uint8Array ? value : new Uint8Array(value);
    if (bytes.length === 0) parts.push(new Uint8Array([type, 0]));
    for (let at = 0; at < bytes.length; at += 255) {
      const chunk = bytes.subarray(at, Math.min(at + 255, bytes.length));
      parts.push(new Uint8Array([type, chunk.length]), chunk);
    }
  }
  return concat(...parts);
}

// A map from type to value (fragments joined); throws on malformed input.
export function tlvDecode(bytes) {
  const out = new Map();
  let last = -1;
  for (let at = 0; at < bytes.length; ) {
    if (at + 2 > bytes.length || at + 2 + bytes[at + 1] > bytes.length) throw new Error('truncated TLV');
    const type = bytes[at];
    const value = bytes.subarray(at + 2, at + 2 + bytes[at + 1]);
    out.set(type, type === last && out.has(type) ? concat(out.get(type), value) : value);
    last = type;
    at += 2 + bytes[at + 1];
  }
  return out;
}

const key32 = (secret, salt, info) => hkdf(sha512, secret, utf8(salt), utf8(info), 32);
const nonce = (label) => concat(new Uint8Array(4), utf8(label));
export const seal = (key, label, plaintext) => chacha20poly1305(key, nonce(label)).encrypt(plaintext);
export const open = (key, label, sealed) => chacha20poly1305(key, nonce(label)).decrypt(sealed);

export const M1_TRANSIENT = () => tlvEncode([[T.Method, [0]], [T.State, [1]], [T.Flags, [0x10]]]);
export const M1_NORMAL = () => tlvEncode([[T.Method, [0]], [T.State, [1]]]);

const stripZeros = (bytes) => {
  let i = 0;
  while (i < bytes.length - 1 && bytes[i] === 0) i += 1;
  return bytes.subarray(i);
};

// One SRP client for the salt and B of an M2. `secret` fixes the private value a.
export class SetupClient {
  constructor(m2, password, secret) {
    const values = tlvDecode(m2);
    this.salt = Buffer.from(values.get(T.Salt));
    this.B = Buffer.from(values.get(T.PublicKey));
    this.client = new SrpClient(SRP.params.hap, this.salt, Buffer.from('Pair-Setup'), Buffer.from(password),
      Buffer.from(secret));
    this.client.setB(this.B);
    this.A = this.client.computeA();
  }

  // fast-srp-hap hashes A and S zero-filled to 384 bytes and B as it arrived
  // (zero-filled too); hashed without leading zeros they differ exactly when
  // one of them starts with a zero byte.
  get formsDiffer() {
    return this.A[0] === 0 || this.B[0] === 0 || this.client._S[0] === 0;
  }

  m3() {
    return tlvEncode([[T.State, [3]], [T.PublicKey, this.A], [T.Proof, this.client.computeM1()]]);
  }

  // M3 in the receiver's form, over fast-srp-hap's premaster secret: numbers
  // without leading zeros in K and the proof.
  m3UnpaddedForm() {
    const N = Buffer.from(SRP.params.hap.N.toBuffer(true));
    const hNg = sha512(N).map((b, i) => b ^ sha512(new Uint8Array([5]))[i]);
    const A = stripZeros(this.A);
    this.unpaddedKey = sha512(stripZeros(this.client._S));
    const proof = sha512(concat(hNg, sha512(utf8('Pair-Setup')), this.salt, A, stripZeros(this.B), this.unpaddedKey));
    this.unpaddedServerProof = sha512(concat(A, proof, this.unpaddedKey));
    return tlvEncode([[T.State, [3]], [T.PublicKey, this.A], [T.Proof, proof]]);
  }

  // Throws unless M4 carries the receiver's proof.
  checkM4(m4) {
    const values = tlvDecode(m4);
    this.client.checkM2(Buffer.from(values.get(T.Proof)));
  }

  get sessionKey() {
    return new Uint8Array(this.client.computeK());
  }
}

// A sender's long-term identity.
export function makeIdentity(id) {
  const secretKey = ed25519.utils.randomSecretKey();
  return { id, secretKey, publicKey: ed25519.getPublicKey(secretKey) };
}

export function m5(sessionKey, identity) {
  const x = key32(sessionKey, 'Pair-Setup-Controller-Sign-Salt', 'Pair-Setup-Controller-Sign-Info');
  const signature = ed25519.sign(concat(x, utf8(identity.id), identity.publicKey), identity.secretKey);
  const inner = tlvEncode([[T.Identifier, utf8(identity.id)], [T.Signature, signature], [T.PublicKey, identity.publicKey]]);
  const key = key32(sessionKey, 'Pair-Setup-Encrypt-Salt', 'Pair-Setup-Encrypt-Info');
  return tlvEncode([[T.State, [5]], [T.EncryptedData, seal(key, 'PS-Msg05', inner)]]);
}

// The receiver's identifier and long-term key from M6, its signature checked.
export function readM6(sessionKey, body) {
  const values = tlvDecode(body);
  if (values.get(T.State)?.[0] !== 6 || !values.has(T.EncryptedData)) throw new Error('not an M6');
  const key = key32(sessionKey, 'Pair-Setup-Encrypt-Salt', 'Pair-Setup-Encrypt-Info');
  const inner = tlvDecode(open(key, 'PS-Msg06', values.get(T.EncryptedData)));
  const id = inner.get(T.Identifier);
  const publicKey = inner.get(T.PublicKey);
  const y = key32(sessionKey, 'Pair-Setup-Accessory-Sign-Salt', 'Pair-Setup-Accessory-Sign-Info');
  if (!ed25519.verify(inner.get(T.Signature), concat(y, id, publicKey), publicKey)) {
    throw new Error('M6 signature does not verify');
  }
  return { id: new TextDecoder().decode(id), publicKey };
}

// Pair-verify, the sender's side.
export class VerifyClient {
  constructor(identity) {
    this.identity = identity;
    this.ephemeralSecret = x25519.utils.randomSecretKey();
    this.ephemeral = x25519.getPublicKey(this.ephemeralSecret);
  }

  m1() {
    return tlvEncode([[T.State, [1]], [T.PublicKey, this.ephemeral]]);
  }

  // Checks M2 against the receiver's long-term key and returns M3.
  m3(m2, receiverKey) {
    const values = tlvDecode(m2);
    this.receiverEphemeral = values.get(T.PublicKey);
    this.shared = x25519.getSharedSecret(this.ephemeralSecret, this.receiverEphemeral);
    const key = key32(this.shared, 'Pair-Verify-Encrypt-Salt', 'Pair-Verify-Encrypt-Info');
    const inner = tlvDecode(open(key, 'PV-Msg02', values.get(T.EncryptedData)));
    this.receiverId = inner.get(T.Identifier);
    const signed = concat(this.receiverEphemeral, this.receiverId, this.ephemeral);
    if (!ed25519.verify(inner.get(T.Signature), signed, receiverKey)) throw new Error('M2 signature does not verify');
    const signature = ed25519.sign(concat(this.ephemeral, utf8(this.identity.id), this.receiverEphemeral),
      this.identity.secretKey);
    const sealed = seal(key, 'PV-Msg03', tlvEncode([[T.Identifier, utf8(this.identity.id)], [T.Signature, signature]]));
    return tlvEncode([[T.State, [3]], [T.EncryptedData, sealed]]);
  }
}
