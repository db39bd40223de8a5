// Shared by the native media browser tests: the test page built the way the application's pages
// are built, served from loopback, and a stand-in for the desktop shell that the page meets as
// window.__QUORVALE_IPC__ (test code only).
import { createReadStream, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
// @ts-expect-error plain JavaScript build script without type declarations
import { buildNativeMediaPage } from '../fixtures/native-media/build.mjs';

const fixtures = fileURLToPath(new URL('../fixtures/native-media/', import.meta.url));

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.records': 'application/octet-stream',
};

export interface ServedPage {
  url: string;
  /** Paths asked for, in order. */
  requests: string[];
  close(): Promise<void>;
}

/** Builds the test page into a temporary folder and serves it, with the clip, on 127.0.0.1. */
export async function serveNativeMediaPage(): Promise<ServedPage> {
  const out = mkdtempSync(join(tmpdir(), 'quorvale-native-media-'));
  await buildNativeMediaPage(out);
  const requests: string[] = [];
  const server: Server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    requests.push(path);
    const file = path === '/clip.records' ? join(fixtures, 'clip.records') : join(out, path === '/' ? 'index.html' : path);
    if (!file.startsWith(out) && !file.startsWith(fixtures)) {
      response.writeHead(403).end();
      return;
    }
    try {
      if (!statSync(file).isFile()) throw new Error('not a file');
    } catch {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(response);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    url: `http://127.0.0.1:${port}/`,
    requests,
    close: async () => {
      await new Promise<void>((resolve) => server.close(() => resolve()));
      rmSync(out, { recursive: true, force: true });
    },
  };
}

/** Chromium as the tests need it: Debian's binary, and sound that may start without a gesture. */
export const launchOptions = {
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
};

/**
 * Runs in the page before its scripts. Stands in for the shell's AirPlay and system-audio commands
 * and gives the tests `window.__fake` to feed batches and watch what the page asked for.
 */
export function installFakeShell(): void {
  const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
  type Gate = { promise: Promise<void>; open: () => void };
  const gate = (): Gate => {
    let open = () => {};
    const promise = new Promise<void>((r) => (open = r));
    return { promise, open };
  };
  interface Channel {
    id: number;
    closed: boolean;
    close(): void;
    deliver(message: unknown): void;
  }
  interface Capture {
    id: string;
    channel: Channel;
    sent: number;
    started: number;
  }
  const airplay = {
    name: 'Quorvale-5EC0DE',
    session: null as string | null,
    lastStop: null as string | null,
    queue: [] as (ArrayBuffer | string)[],
    wake: null as (() => void) | null,
    reading: 0,
    maxReading: 0,
    starts: [] as string[],
    stops: [] as string[],
    startGate: null as Gate | null,
    startError: null as string | null,
  };
  const audio = {
    starts: [] as string[],
    stops: [] as string[],
    acks: 0,
    blocks: 0,
    active: null as Capture | null,
    cancelled: new Set<string>(),
    startGate: null as Gate | null,
    startError: null as string | null,
    frequency: 1000,
  };

  function record(kind: number, timestamp: bigint, payload: Uint8Array | number[] = []): Uint8Array {
    const body = payload instanceof Uint8Array ? payload : new Uint8Array(payload);
    const out = new Uint8Array(13 + body.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, 9 + body.length, true);
    view.setUint8(4, kind);
    view.setBigUint64(5, timestamp, true);
    out.set(body, 13);
    return out;
  }
  function batch(records: Uint8Array[]): ArrayBuffer {
    const out = new Uint8Array(records.reduce((n, r) => n + r.length, 0));
    let at = 0;
    for (const r of records) {
      out.set(r, at);
      at += r.length;
    }
    return out.buffer;
  }
  function push(item: ArrayBuffer | string): void {
    airplay.queue.push(item);
    airplay.wake?.();
  }
  /** The fixture clip as records: [0] is the avcC, then one per frame. */
  async function clip(): Promise<Uint8Array[]> {
    const bytes = new Uint8Array(await (await fetch('/clip.records')).arrayBuffer());
    const view = new DataView(bytes.buffer);
    const out: Uint8Array[] = [];
    for (let at = 0; at < bytes.length; ) {
      const length = view.getUint32(at, true);
      out.push(bytes.slice(at, at + 4 + length));
      at += 4 + length;
    }
    return out;
  }
  /** Pushes records in batches of `per`, one batch every `interval` ms. */
  async function feed(records: Uint8Array[], per: number, interval: number): Promise<void> {
    for (let i = 0; i < records.length; i += per) {
      push(batch(records.slice(i, i + per)));
      await sleep(interval);
    }
  }
  function float32(samples: number[]): Uint8Array {
    const out = new Uint8Array(samples.length * 4);
    const view = new DataView(out.buffer);
    samples.forEach((s, i) => view.setFloat32(i * 4, s, true));
    return out;
  }
  function sineBlock(frequency: number, first: number, frames: number): number[] {
    const out: number[] = [];
    for (let i = 0; i < frames; i++) {
      const v = 0.5 * Math.sin((2 * Math.PI * frequency * (first + i)) / 48000);
      out.push(v, v);
    }
    return out;
  }
  /** The phone's sound: a format record, then 20 ms of stereo sine per batch in real time. */
  async function sine(frequency: number, seconds: number): Promise<void> {
    const format = new Uint8Array(5);
    new DataView(format.buffer).setUint32(0, 48000, true);
    format[4] = 2;
    push(batch([record(3, 0n, format)]));
    const started = performance.now();
    for (let n = 0; n * 0.02 < seconds; n++) {
      const due = started + n * 20;
      if (due > performance.now()) await sleep(due - performance.now());
      push(batch([record(4, 0n, float32(sineBlock(frequency, n * 960, 960)))]));
    }
  }
  // One block per acknowledgement, never ahead of real time, as the native capture paces it.
  function sendBlock(capture: Capture): void {
    if (audio.active !== capture) return;
    const due = capture.started + capture.sent * 20;
    const wait = Math.max(0, due - performance.now());
    setTimeout(() => {
      if (audio.active !== capture) return;
      capture.channel.deliver({ type: 'samples', samples: sineBlock(audio.frequency, capture.sent * 960, 960) });
      capture.sent++;
      audio.blocks++;
    }, wait);
  }

  let nextChannel = 1;
  const bridge = {
    label: 'main',
    channel(onMessage: (m: unknown) => void): Channel {
      const channel: Channel = {
        id: nextChannel++,
        closed: false,
        close() {
          channel.closed = true;
        },
        deliver(message: unknown) {
          if (!channel.closed) onMessage(message);
        },
      };
      return channel;
    },
    async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
      await sleep(0);
      switch (cmd) {
        case 'desktop_platform':
          return 'linux';
        case 'start_native_airplay': {
          const id = String(args.sessionId);
          airplay.starts.push(id);
          if (airplay.startGate) await airplay.startGate.promise;
          if (airplay.startError) throw airplay.startError;
          if (airplay.session) throw 'airplay_busy';
          airplay.session = id;
          airplay.lastStop = null;
          return { name: airplay.name };
        }
        case 'read_native_airplay': {
          if (args.sessionId !== airplay.session) throw `airplay_ended:${airplay.lastStop ?? 'unknown'}`;
          if (airplay.reading > 0) throw 'airplay_busy';
          airplay.reading++;
          airplay.maxReading = Math.max(airplay.maxReading, airplay.reading);
          try {
            if (airplay.queue.length === 0) {
              await Promise.race([sleep(150), new Promise<void>((r) => (airplay.wake = r))]);
            }
            const item = airplay.queue.shift();
            if (item === undefined) return new ArrayBuffer(0);
            if (typeof item === 'string') {
              airplay.session = null;
              throw item;
            }
            return item;
          } finally {
            airplay.reading--;
            airplay.wake = null;
          }
        }
        case 'stop_native_airplay': {
          const id = String(args.sessionId);
          airplay.stops.push(id);
          if (airplay.session === id) {
            airplay.session = null;
            airplay.lastStop = 'client_stop';
          }
          return null;
        }
        case 'start_system_audio': {
          const id = String(args.id);
          audio.starts.push(id);
          if (audio.startGate) await audio.startGate.promise;
          if (audio.startError) throw audio.startError;
          if (audio.active) throw 'audio_busy';
          // A stop that came while starting leaves the capture registered only for a moment.
          if (audio.cancelled.has(id)) return null;
          const capture: Capture = { id, channel: args.channel as Channel, sent: 0, started: performance.now() };
          audio.active = capture;
          sendBlock(capture);
          return null;
        }
        case 'acknowledge_system_audio': {
          audio.acks++;
          const active = audio.active;
          if (active && active.id === args.id) sendBlock(active);
          return null;
        }
        case 'stop_system_audio': {
          const id = String(args.id);
          audio.stops.push(id);
          audio.cancelled.add(id);
          if (audio.active?.id === id) audio.active = null;
          return null;
        }
        default:
          throw `command ${cmd} not found`;
      }
    },
  };
  Object.assign(window, {
    __QUORVALE_IPC__: bridge,
    __fake: { airplay, audio, gate, record, batch, push, clip, feed, sine, float32, sineBlock, sleep },
  });
}
