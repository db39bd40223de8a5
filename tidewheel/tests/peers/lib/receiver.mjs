// Starts tidewheel-test-receiver on a loopback port, keeps its log, and stops it
// by process id. Talks RTSP to it, in clear or with the ChaCha20-Poly1305 framing
// of a paired control connection (built on @noble, not on the receiver's code).
import { spawn } from 'node:child_process';
import net from 'node:net';
import { once } from 'node:events';
import { chacha20poly1305 } from '@noble/ciphers/chacha.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha512 } from '@noble/hashes/sha2.js';

const program = process.env.TIDEWHEEL_TEST_RECEIVER;

export const utf8 = (text) => new TextEncoder().encode(text);
export const concat = (...parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};
export const hex = (bytes) => Buffer.from(bytes).toString('hex');

export class Receiver {
  static async start(args = []) {
    if (!program) throw new Error('TIDEWHEEL_TEST_RECEIVER is not set');
    const child = spawn(program, ['--port', '0', '--bind', '127.0.0.1', ...args], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const receiver = new Receiver(child);
    const port = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const line = out.indexOf('\n');
        if (line >= 0) resolve(Number(out.slice(0, line)));
      });
      child.once('exit', (code) => reject(new Error(`receiver exited with ${code}: ${receiver.log}`)));
    });
    receiver.port = port;
    return receiver;
  }

  constructor(child) {
    this.child = child;
    this.log = '';
    child.stderr.on('data', (chunk) => {
      this.log += chunk;
    });
  }

  // Resolves with the log once it matches, fails after the timeout.
  async waitForLog(pattern, timeoutMs = 5000) {
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
      if (pattern.test(this.log)) return this.log;
      await new Promise((r) => setTimeout(r, 20));
    }
    throw new Error(`log never matched ${pattern}:\n${this.log}`);
  }

  // Stops the receiver and returns its exit status: 0 unless it failed (a
  // sanitizer's report included).
  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      const exited = once(this.child, 'exit');
      process.kill(this.child.pid, 'SIGTERM');
      await exited;
    }
    return this.child.exitCode;
  }

  connect() {
    return RtspClient.connect(this.port);
  }
}

// The 12-byte nonce of a frame: four zero bytes and the counter, little-endian.
function frameNonce(counter) {
  const nonce = new Uint8Array(12);
  new DataView(nonce.buffer).setBigUint64(4, BigInt(counter), true);
  return nonce;
}

export function controlKeys(secret) {
  const derive = (info) => hkdf(sha512, secret, utf8('Control-Salt'), utf8(info), 32);
  // What we write the receiver reads with the key named for writing, and back.
  return { write: derive('Control-Write-Encryption-Key'), read: derive('Control-Read-Encryption-Key') };
}

export class RtspClient {
  static async connect(port) {
    const socket = net.connect({ host: '127.0.0.1', port });
    await once(socket, 'connect');
    return new RtspClient(socket);
  }

  constructor(socket) {
    this.socket = socket;
    this.wire = new Uint8Array(0);
    this.plain = new Uint8Array(0);
    this.cseq = 0;
    this.cipher = null;
    this.ended = false;
    this.waiters = [];
    socket.on('data', (chunk) => {
      this.wire = concat(this.wire, chunk);
      this.#decrypt();
      this.#wake();
    });
    socket.on('close', () => {
      this.ended = true;
      this.#wake();
    });
    socket.on('error', () => {});
  }

  // From the next request on, both directions travel in frames.
  encrypt(secret) {
    const keys = controlKeys(secret);
    this.cipher = { ...keys, writeCounter: 0, readCounter: 0 };
  }

  #wake() {
    for (const w of this.waiters.splice(0)) w();
  }

  #decrypt() {
    if (!this.cipher) {
      this.plain = concat(this.plain, this.wire);
      this.wire = new Uint8Array(0);
      return;
    }
    while (this.wire.length >= 2) {
      const n = this.wire[0] | (this.wire[1] << 8);
      if (this.wire.length < 2 + n + 16) return;
      const aad = this.wire.subarray(0, 2);
      const sealed = this.wire.subarray(2, 2 + n + 16);
      const text = chacha20poly1305(this.cipher.read, frameNonce(this.cipher.readCounter++), aad).decrypt(sealed);
      this.plain = concat(this.plain, text);
      this.wire = this.wire.slice(2 + n + 16);
    }
  }

  #frame(data) {
    const frames = [];
    for (let at = 0; at < data.length; at += 1024) {
      const chunk = data.subarray(at, Math.min(at + 1024, data.length));
      const aad = new Uint8Array([chunk.length & 0xff, chunk.length >> 8]);
      const sealed = chacha20poly1305(this.cipher.write, frameNonce(this.cipher.writeCounter++), aad).encrypt(chunk);
      frames.push(aad, sealed);
    }
    return concat(...frames);
  }

  send(bytes) {
    this.socket.write(this.cipher ? this.#frame(bytes) : bytes);
  }

  // Sends one request and reads its reply: { status, headers, body, head, raw }.
  async request(method, url, { body, headers = {}, timeoutMs } = {}) {
    const lines = [`${method} ${url} RTSP/1.0`, `CSeq: ${++this.cseq}`];
    for (const [name, value] of Object.entries(headers)) lines.push(`${name}: ${value}`);
    if (body) lines.push(`Content-Length: ${body.length}`);
    this.send(concat(utf8(lines.join('\r\n') + '\r\n\r\n'), body ?? new Uint8Array(0)));
    return this.reply(timeoutMs);
  }

  async #waitFor(ready, timeoutMs) {
    const end = Date.now() + timeoutMs;
    while (!ready()) {
      if (this.ended) throw new Error('connection closed');
      const left = end - Date.now();
      if (left <= 0) throw new Error('no reply in time');
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  }

  async reply(timeoutMs = 5000) {
    const headEnd = () => Buffer.from(this.plain).indexOf('\r\n\r\n');
    await this.#waitFor(() => headEnd() >= 0, timeoutMs);
    const end = headEnd();
    const head = Buffer.from(this.plain.subarray(0, end)).toString('latin1');
    const [statusLine, ...headerLines] = head.split('\r\n');
    const headers = {};
    for (const line of headerLines) {
      const colon = line.indexOf(':');
      headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
    }
    const length = Number(headers['content-length'] ?? 0);
    await this.#waitFor(() => this.plain.length >= end + 4 + length, timeoutMs);
    const body = this.plain.slice(end + 4, end + 4 + length);
    this.plain = this.plain.slice(end + 4 + length);
    return { status: Number(statusLine.split(' ')[1]), statusLine, headers, body, head };
  }

  // True when the receiver closes the connection within the time.
  async closedWithin(timeoutMs) {
    try {
      await this.#waitFor(() => false, timeoutMs);
    } catch (error) {
      return error.message === 'connection closed';
    }
    return false;
  }

  close() {
    this.socket.destroy();
  }
}
