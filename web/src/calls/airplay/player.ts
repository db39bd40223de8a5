// The page's side of the desktop AirPlay receiver: starts a native session, pulls its batches one
// read at a time, decodes the mirroring frames onto a canvas whose captured stream is the video
// track, and plays the phone's sound through the "airplay-pcm" worklet into the same stream.

import { desktopPlatform, invoke, isDesktopShell, type DesktopPlatform } from '../../core/shell';
import airPlayPcmUrl from '../../worklets/airPlayPcm.worklet.ts?worker&url';
import { AudioInFlight, parseAudioFormat, pcmFrames, pcmSamples } from './audio';
import { catchUpStart } from './avc';
import { AirPlayBatchReader, AirPlayRecordKind, type AirPlayRecord } from './batch';
import { causeOf, emptyStats, formatReport, type AirPlayStats } from './report';
import { AirPlayVideoDecoder } from './videoDecoder';

export interface ReceiverInfo {
  name: string;
}

export type AirPlayEndKind = 'failed' | 'codec' | 'ended';
export type AirPlaySourceState = 'lost' | 'live';
export type AirPlayEndedHandler = (kind: AirPlayEndKind, report: string) => void;
export type AirPlaySourceHandler = (state: AirPlaySourceState) => void;

export interface NativeAirPlayOptions {
  withAudio: boolean;
  monitorAudio: boolean;
  signal?: AbortSignal;
  onFrame?: () => void;
  onSource?: AirPlaySourceHandler;
  onEnded?: AirPlayEndedHandler;
}

export interface NativeAirPlayPlayer {
  readonly info: ReceiverInfo;
  readonly stream: MediaStream;
  stop(): void;
  report(): string;
  markShared(): void;
  setOnEnded(handler: AirPlayEndedHandler | undefined): void;
  setOnSource(handler: AirPlaySourceHandler | undefined): void;
}

/** Where the desktop shell can run the receiver and the page can show it. */
export function nativeAirPlayOffered(platform: DesktopPlatform): boolean {
  return platform === 'macos' || platform === 'windows' || platform === 'linux';
}

const nativeTracks = new WeakSet<MediaStreamTrack>();

/** Whether a track is the picture of a native AirPlay player. */
export function isNativeAirPlayTrack(track: MediaStreamTrack): boolean {
  return nativeTracks.has(track);
}

const INITIAL_WIDTH = 1280;
const INITIAL_HEIGHT = 720;
const MAX_SIDE = 1920;
const REPORT_INTERVAL_MS = 5000;
const STILL_INTERVAL_MS = 1000;
const LOST_SOURCE_MS = 60_000;
const AUDIO_RATE = 48_000;

type CaptureTrack = MediaStreamTrack & { requestFrame?: () => void };

const even = (x: number) => Math.max(2, Math.round(x / 2) * 2);

class Failure extends Error {
  constructor(
    readonly kind: AirPlayEndKind,
    cause: string,
  ) {
    super(cause);
  }
}

// The native side stops a session whose sender mirrors in HEVC instead of sending a record for
// it; to the member that is the same unsupported format, not a network problem.
const CODEC_CAUSES = new Set(['codec_unsupported', 'ended:hevc']);

const endKindOf = (error: unknown): AirPlayEndKind =>
  error instanceof Failure ? error.kind : CODEC_CAUSES.has(causeOf(error)) ? 'codec' : 'failed';

/** Whether this page can run the native AirPlay player: the desktop shell, a video decoder and canvas capture. */
export async function nativeAirPlayAvailable(): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    if (!nativeAirPlayOffered(await desktopPlatform())) return false;
  } catch {
    return false;
  }
  return typeof VideoDecoder === 'function' && typeof HTMLCanvasElement.prototype.captureStream === 'function';
}

class Player implements NativeAirPlayPlayer {
  info: ReceiverInfo = { name: '' };
  readonly stream: MediaStream;
  private readonly sessionId = crypto.randomUUID();
  private readonly canvas: HTMLCanvasElement;
  private readonly context2d: CanvasRenderingContext2D;
  private readonly track: CaptureTrack;
  private readonly started = performance.now();
  private readonly stats: AirPlayStats = emptyStats();
  private readonly decoder: AirPlayVideoDecoder;
  private readonly inFlight = new AudioInFlight();
  private audio: AudioContext | null = null;
  private destination: MediaStreamAudioDestinationNode | null = null;
  private worklet: AudioWorkletNode | null = null;
  private audioRate = AUDIO_RATE;
  private channels: 1 | 2 = 2;
  private nalLengthSize = 4;
  private pageDropped = 0;
  private workletDropped = 0;
  private drawn = false;
  private live = false;
  private lostTimer = 0;
  private lastDraw = 0;
  private closed = false;
  private ended = false;
  private readonly timers: number[] = [];
  private readonly cleanups: (() => void)[] = [];
  private onFrame: (() => void) | undefined;
  private onSource: AirPlaySourceHandler | undefined;
  private onEnded: AirPlayEndedHandler | undefined;

  constructor(
    private readonly options: NativeAirPlayOptions,
    canvas: HTMLCanvasElement,
    context2d: CanvasRenderingContext2D,
    stream: MediaStream,
    track: CaptureTrack,
  ) {
    this.canvas = canvas;
    this.context2d = context2d;
    this.stream = stream;
    this.track = track;
    this.onFrame = options.onFrame;
    this.onSource = options.onSource;
    this.onEnded = options.onEnded;
    this.decoder = new AirPlayVideoDecoder({
      output: (frame) => this.draw(frame),
      failure: (cause) => this.end(cause === 'decoder_error' ? 'codec' : 'failed', cause),
      queueDepth: (depth) => {
        this.stats.maxDecodeQueue = Math.max(this.stats.maxDecodeQueue, depth);
      },
      held: () => {
        this.stats.heldForKey++;
      },
      shed: () => {
        this.stats.shedVideo++;
      },
    });
  }

  report(): string {
    this.stats.elapsedMs = performance.now() - this.started;
    this.stats.shedAudio = this.pageDropped + this.workletDropped;
    return formatReport(this.stats);
  }

  markShared(): void {
    this.stats.shared = true;
  }

  setOnEnded(handler: AirPlayEndedHandler | undefined): void {
    this.onEnded = handler;
  }

  setOnSource(handler: AirPlaySourceHandler | undefined): void {
    this.onSource = handler;
  }

  async start(): Promise<void> {
    try {
      await this.open();
    } catch (error) {
      this.stats.cause = causeOf(error);
      console.info('[airplay]', this.report());
      this.stop();
      throw error instanceof Error ? error : new Error(this.stats.cause);
    }
    void this.readLoop();
  }

  private async open(): Promise<void> {
    const { signal, withAudio, monitorAudio } = this.options;
    nativeTracks.add(this.track);
    if (withAudio) {
      this.audio = new AudioContext({ sampleRate: AUDIO_RATE });
      this.destination = this.audio.createMediaStreamDestination();
      for (const audioTrack of this.destination.stream.getAudioTracks()) this.stream.addTrack(audioTrack);
    }

    const resume = () => {
      if (this.audio && this.audio.state !== 'running' && !this.closed) this.audio.resume().catch(() => undefined);
    };
    document.addEventListener('visibilitychange', resume);
    window.addEventListener('focus', resume);
    this.cleanups.push(() => {
      document.removeEventListener('visibilitychange', resume);
      window.removeEventListener('focus', resume);
    });
    if (signal) {
      const abort = () => this.stop();
      signal.addEventListener('abort', abort);
      this.cleanups.push(() => signal.removeEventListener('abort', abort));
      if (signal.aborted) throw new Error('airplay_cancelled');
    }

    this.timers.push(window.setInterval(() => console.info('[airplay]', this.report()), REPORT_INTERVAL_MS));
    this.timers.push(window.setInterval(() => this.keepStill(), STILL_INTERVAL_MS));

    // Not awaited: without a user gesture the engine may keep the promise pending, and PCM is
    // discarded until the context runs anyway.
    resume();
    if (this.audio && this.destination) {
      await this.audio.audioWorklet.addModule(airPlayPcmUrl);
      if (this.closed) throw new Error('airplay_cancelled');
      const node = new AudioWorkletNode(this.audio, 'airplay-pcm', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
      });
      node.port.onmessage = (event: MessageEvent) => this.workletNote(event.data);
      node.onprocessorerror = () => this.end('failed', 'audio_processor_error');
      node.connect(this.destination);
      if (monitorAudio) node.connect(this.audio.destination);
      this.worklet = node;
    }
    this.info = await invoke<ReceiverInfo>('start_native_airplay', { sessionId: this.sessionId });
    if (this.closed) {
      // The stop that closed the player may have gone out before the session existed.
      invoke('stop_native_airplay', { sessionId: this.sessionId }).catch(() => undefined);
      throw new Error('airplay_cancelled');
    }
  }

  private workletNote(data: unknown): void {
    if (typeof data !== 'object' || data === null) return;
    const note = data as { acceptedSeconds?: unknown; underruns?: unknown; dropped?: unknown; bufferedMs?: unknown };
    if (typeof note.acceptedSeconds === 'number') {
      this.inFlight.accepted(note.acceptedSeconds);
      return;
    }
    if (typeof note.dropped === 'number') this.workletDropped = note.dropped;
    if (typeof note.underruns === 'number') this.stats.audioUnderruns = note.underruns;
    if (typeof note.bufferedMs === 'number') this.stats.audioBufferedMs = note.bufferedMs;
    this.stats.shedAudio = this.pageDropped + this.workletDropped;
  }

  private async readLoop(): Promise<void> {
    let previousBatch = performance.now();
    try {
      while (!this.closed) {
        const body = await invoke<ArrayBuffer | null>('read_native_airplay', { sessionId: this.sessionId });
        if (this.closed) return;
        const records = AirPlayBatchReader.read(body instanceof ArrayBuffer ? body : new ArrayBuffer(0));
        const now = performance.now();
        if (!records.some((r) => r.kind === AirPlayRecordKind.video_frame)) this.decoder.deferRecovery(now - previousBatch);
        previousBatch = now;
        this.decoder.checkRecovery();
        if (records.length > 0) {
          this.stats.batches++;
          this.stats.maxBatch = Math.max(this.stats.maxBatch, records.length);
        }
        this.audioPass(records);
        await this.videoPass(records);
      }
    } catch (error) {
      if (!this.closed) this.end(endKindOf(error), causeOf(error));
    }
  }

  private audioPass(records: readonly AirPlayRecord[]): void {
    for (const record of records) {
      if (record.kind === AirPlayRecordKind.audio_format) {
        const format = parseAudioFormat(record.payload);
        this.audioRate = format.rate;
        this.channels = format.channels;
        this.worklet?.port.postMessage({ type: 'format', rate: format.rate });
      } else if (record.kind === AirPlayRecordKind.pcm) {
        if (!this.worklet || this.audio?.state !== 'running') continue;
        const frames = pcmFrames(record.payload, this.channels);
        this.stats.audioPackets++;
        if (!this.inFlight.admit(frames, this.audioRate)) {
          this.pageDropped += frames;
          this.stats.shedAudio = this.pageDropped + this.workletDropped;
          continue;
        }
        const samples = pcmSamples(record.payload);
        this.worklet.port.postMessage({ type: 'pcm', samples, channels: this.channels }, [samples.buffer]);
      }
    }
  }

  private async videoPass(records: readonly AirPlayRecord[]): Promise<void> {
    const firstKept = catchUpStart(records, this.nalLengthSize);
    for (let index = 0; index < records.length && !this.closed; index++) {
      const record = records[index];
      if (!record) continue;
      switch (record.kind) {
        case AirPlayRecordKind.avc_config:
          await this.decoder.configure(record.payload);
          if (this.closed) return;
          this.nalLengthSize = this.decoder.nalLengthSize;
          break;
        case AirPlayRecordKind.video_frame:
          if (index < firstKept) {
            this.stats.skippedFrames++;
            break;
          }
          this.stats.videoPackets++;
          if ((await this.decoder.decode(record.payload, record.timestamp)) === 'unconfigured') this.stats.unconfigured++;
          break;
        case AirPlayRecordKind.gap:
          this.decoder.gap();
          break;
        case AirPlayRecordKind.source_ended:
          this.sourceLost();
          break;
        case AirPlayRecordKind.receiver_error:
          throw new Failure('failed', 'receiver_error');
        case AirPlayRecordKind.hevc_unsupported:
          throw new Failure('codec', 'hevc_unsupported');
      }
    }
  }

  private draw(frame: VideoFrame): void {
    try {
      if (this.closed) return;
      const width = frame.displayWidth;
      const height = frame.displayHeight;
      const scale = Math.min(1, MAX_SIDE / Math.max(width, height));
      const w = even(width * scale);
      const h = even(height * scale);
      if (this.canvas.width !== w || this.canvas.height !== h) {
        this.canvas.width = w;
        this.canvas.height = h;
      }
      this.context2d.imageSmoothingEnabled = true;
      this.context2d.imageSmoothingQuality = 'high';
      this.context2d.drawImage(frame, 0, 0, w, h);
      this.track.requestFrame?.();
      this.lastDraw = performance.now();
      this.stats.framesDrawn++;
      this.stats.frameWidth = w;
      this.stats.frameHeight = h;
      const drawnBefore = this.drawn;
      this.drawn = true;
      if (!this.live) {
        this.live = true;
        window.clearTimeout(this.lostTimer);
        if (drawnBefore) this.onSource?.('live');
        this.onFrame?.();
      }
    } catch {
      this.end('failed', 'draw_error');
    } finally {
      frame.close();
    }
  }

  // A still picture produces no new frames; repeating the last one keeps the stream flowing.
  private keepStill(): void {
    if (!this.drawn || this.closed || this.track.readyState !== 'live') return;
    if (performance.now() - this.lastDraw < STILL_INTERVAL_MS) return;
    try {
      this.context2d.drawImage(this.canvas, 0, 0);
      this.track.requestFrame?.();
      this.lastDraw = performance.now();
    } catch {
      this.end('failed', 'draw_error');
    }
  }

  private sourceLost(): void {
    if (!this.live) return;
    this.live = false;
    this.stats.sourceGaps++;
    this.decoder.gap();
    this.onSource?.('lost');
    if (this.stats.shared) {
      window.clearTimeout(this.lostTimer);
      this.lostTimer = window.setTimeout(() => this.end('ended', 'phone_stopped'), LOST_SOURCE_MS);
    }
  }

  private end(kind: AirPlayEndKind, cause: string): void {
    if (this.ended || this.closed) return;
    this.ended = true;
    this.stats.cause = cause;
    const report = this.report();
    this.stop();
    console.info('[airplay]', report);
    this.onEnded?.(kind, report);
  }

  stop(): void {
    if (this.closed) return;
    this.closed = true;
    for (const timer of this.timers) window.clearInterval(timer);
    window.clearTimeout(this.lostTimer);
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.decoder.close();
    if (this.worklet) {
      this.worklet.disconnect();
      this.worklet.port.postMessage({ type: 'stop' });
      this.worklet.port.close();
      this.worklet = null;
    }
    for (const track of this.stream.getTracks()) track.stop();
    this.audio?.close().catch(() => undefined);
    invoke('stop_native_airplay', { sessionId: this.sessionId }).catch(() => undefined);
  }
}

/**
 * Starts a receiver session and resolves once the receiver listens. Rejects with
 * "unsupported_codec" where the page cannot show it, "airplay_cancelled" when aborted meanwhile,
 * or the native command's error.
 */
export async function startNativeAirPlayPlayer(options: NativeAirPlayOptions): Promise<NativeAirPlayPlayer> {
  if (!(await nativeAirPlayAvailable())) throw new Error('unsupported_codec');
  const canvas = document.createElement('canvas');
  canvas.width = INITIAL_WIDTH;
  canvas.height = INITIAL_HEIGHT;
  const context2d = canvas.getContext('2d', { alpha: false });
  if (!context2d) throw new Error('unsupported_codec');
  context2d.fillStyle = '#000';
  context2d.fillRect(0, 0, INITIAL_WIDTH, INITIAL_HEIGHT);
  // Frame rate 0: a frame is sent exactly when one is drawn.
  const stream = canvas.captureStream(0);
  const track = stream.getVideoTracks()[0] as CaptureTrack | undefined;
  if (!track || typeof track.requestFrame !== 'function') {
    track?.stop();
    throw new Error('unsupported_codec');
  }
  const player = new Player(options, canvas, context2d, stream, track);
  await player.start();
  return player;
}
