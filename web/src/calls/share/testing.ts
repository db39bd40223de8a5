// Stand-ins for the platform's media and peer-connection objects, for the video half's tests.

import type { ShareEnvironment, ShareGateway, ShareHost } from './host';
import type { VideoSettings } from './layers';

export class FakeTrack extends EventTarget {
  static seq = 0;
  readonly id = `track-${++FakeTrack.seq}`;
  readyState: MediaStreamTrackState = 'live';
  muted = false;
  contentHint = '';
  settings: MediaTrackSettings;
  applied: MediaTrackConstraints[] = [];

  constructor(
    readonly kind: 'audio' | 'video',
    settings: MediaTrackSettings = {},
  ) {
    super();
    this.settings = settings;
  }

  stop(): void {
    this.readyState = 'ended';
  }

  /** The platform ended the track (the source went away). */
  end(): void {
    this.readyState = 'ended';
    this.dispatchEvent(new Event('ended'));
  }

  getSettings(): MediaTrackSettings {
    return this.settings;
  }

  async applyConstraints(c: MediaTrackConstraints): Promise<void> {
    this.applied.push(c);
  }

  clone(): FakeTrack {
    return new FakeTrack(this.kind, this.settings);
  }

  asTrack(): MediaStreamTrack {
    return this as unknown as MediaStreamTrack;
  }
}

export class FakeStream extends EventTarget {
  static seq = 0;
  readonly id = `stream-${++FakeStream.seq}`;
  constructor(private tracks: MediaStreamTrack[]) {
    super();
  }
  getTracks() {
    return [...this.tracks];
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === 'video');
  }
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === 'audio');
  }
  addTrack(t: MediaStreamTrack) {
    this.tracks.push(t);
  }
  removeTrack(t: MediaStreamTrack) {
    this.tracks = this.tracks.filter((x) => x !== t);
  }
  asStream(): MediaStream {
    return this as unknown as MediaStream;
  }
}

export function stream(...tracks: FakeTrack[]): MediaStream {
  return new FakeStream(tracks.map((t) => t.asTrack())).asStream();
}

type SetResult = (params: RTCRtpSendParameters) => void;

export class FakeSender {
  params: RTCRtpSendParameters;
  applied: RTCRtpSendParameters[] = [];
  /** Called before a set is accepted; throw to refuse it. */
  refuse: SetResult | null = null;
  stats: Record<string, unknown>[] = [];

  constructor(
    public track: MediaStreamTrack | null,
    encodings: RTCRtpEncodingParameters[],
  ) {
    this.params = { transactionId: 't', encodings: encodings.map((e) => ({ ...e })), codecs: [], headerExtensions: [], rtcp: {} } as RTCRtpSendParameters;
  }

  getParameters(): RTCRtpSendParameters {
    return structuredClone(this.params);
  }

  async setParameters(p: RTCRtpSendParameters): Promise<void> {
    this.refuse?.(p);
    this.applied.push(structuredClone(p));
    this.params = structuredClone(p);
  }

  async replaceTrack(t: MediaStreamTrack | null): Promise<void> {
    this.track = t;
  }

  async getStats(): Promise<Map<string, unknown>> {
    return new Map(this.stats.map((s, i) => [String(i), s]));
  }

  asSender(): RTCRtpSender {
    return this as unknown as RTCRtpSender;
  }
}

export class FakeTransceiver {
  stopped = false;
  codecs: RTCRtpCodec[] | null = null;
  constructor(
    readonly sender: FakeSender,
    readonly init: RTCRtpTransceiverInit,
  ) {}
  stop() {
    this.stopped = true;
  }
  setCodecPreferences(codecs: RTCRtpCodec[]) {
    this.codecs = codecs;
  }
}

export class FakePeer {
  transceivers: FakeTransceiver[] = [];
  signalingState: RTCSignalingState = 'stable';
  connectionState: RTCPeerConnectionState = 'connected';
  /** Refuse transceivers with several encodings, as an engine without layers does. */
  refuseLayers = false;
  stats: Record<string, unknown>[] = [];

  addTransceiver(track: MediaStreamTrack, init: RTCRtpTransceiverInit): RTCRtpTransceiver {
    if (this.refuseLayers && (init.sendEncodings?.length ?? 0) > 1) throw new Error('layers refused');
    const t = new FakeTransceiver(new FakeSender(track, init.sendEncodings ?? [{}]), init);
    this.transceivers.push(t);
    return t as unknown as RTCRtpTransceiver;
  }

  getTransceivers(): RTCRtpTransceiver[] {
    return this.transceivers as unknown as RTCRtpTransceiver[];
  }

  removeTrack(sender: RTCRtpSender): void {
    (sender as unknown as FakeSender).track = null;
  }

  async getStats(): Promise<Map<string, unknown>> {
    return new Map(this.stats.map((s, i) => [String(i), s]));
  }

  live(): FakeTransceiver[] {
    return this.transceivers.filter((t) => !t.stopped);
  }

  asPeer(): RTCPeerConnection {
    return this as unknown as RTCPeerConnection;
  }
}

export interface Sent {
  type: string;
  args: unknown[];
}

export function fakeGateway(sent: Sent[]): ShareGateway {
  const record =
    (type: string) =>
    (...args: unknown[]) => {
      sent.push({ type, args });
      return true;
    };
  return {
    sendVoiceCamera: record('camera'),
    sendVoiceScreen: record('screen'),
    sendVoiceScreenQuality: record('quality'),
    sendVoiceVideoSubscription: record('subscription'),
  };
}

export interface Harness {
  host: ShareHost;
  env: ShareEnvironment;
  sent: Sent[];
  toasts: [string, string][];
  pc: FakePeer;
  renegotiations: number;
  rejoins: number;
  settings: VideoSettings;
  channel: string | null;
  simulcast: boolean;
  clock: number;
  timers: Map<number, () => void>;
  display: (() => Promise<MediaStream>) | null;
  camera: ((c: MediaStreamConstraints) => Promise<MediaStream>) | null;
  systemAudio: (s: MediaStream, signal: AbortSignal) => Promise<void>;
  fullscreenElement: Element | null;
  fullscreenHandlers: Set<() => void>;
  curtain: Element | null;
}

export function harness(): Harness {
  const h: Harness = {
    sent: [],
    toasts: [],
    pc: new FakePeer(),
    renegotiations: 0,
    rejoins: 0,
    settings: { screenResolution: '1080', screenFps: 30, screenContentMode: 'auto', screenTopLayerPriority: false, cameraDeviceId: '' },
    channel: 'voice-1',
    simulcast: true,
    clock: 1_000_000,
    timers: new Map(),
    display: null,
    camera: null,
    systemAudio: async () => undefined,
    fullscreenElement: null,
    fullscreenHandlers: new Set(),
    curtain: null,
    host: null as unknown as ShareHost,
    env: null as unknown as ShareEnvironment,
  };
  const gateway = fakeGateway(h.sent);
  let timerSeq = 0;
  h.host = {
    channelId: () => h.channel,
    gateway: () => (h.channel ? gateway : null),
    peerConnection: () => h.pc.asPeer(),
    renegotiate: () => void h.renegotiations++,
    rejoin: () => void h.rejoins++,
    resumeAudioContext: () => undefined,
    settings: () => h.settings,
    cameraErrorMessage: (e) => `camera failed: ${(e as Error).name}`,
  };
  h.env = {
    media: () => ({
      getUserMedia: (c?: MediaStreamConstraints) => (h.camera ? h.camera(c ?? {}) : Promise.reject(new Error('no camera'))),
      getDisplayMedia: () => (h.display ? h.display() : Promise.reject(Object.assign(new Error('x'), { name: 'NotAllowedError' }))),
    }),
    makeStream: (tracks) => new FakeStream(tracks).asStream(),
    simulcast: () => h.simulcast,
    isMacDevice: () => false,
    now: () => h.clock,
    setTimeout: (fn) => {
      const id = ++timerSeq;
      h.timers.set(id, fn);
      return id;
    },
    clearTimeout: (id) => void h.timers.delete(id as number),
    toast: (m, k) => void h.toasts.push([m, k]),
    t: (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key),
    uuid: () => 'share-uuid',
    startSystemAudio: (s, signal) => h.systemAudio(s, signal),
    retainSystemAudioClone: () => undefined,
    isNativeAirPlayTrack: () => false,
    fullscreen: {
      available: () => true,
      element: () => h.fullscreenElement,
      curtain: () => h.curtain,
      request: async (el) => {
        h.fullscreenElement = el;
      },
      exit: async () => {
        h.fullscreenElement = null;
        for (const f of h.fullscreenHandlers) f();
      },
      onChange: (f) => {
        h.fullscreenHandlers.add(f);
        return () => h.fullscreenHandlers.delete(f);
      },
    },
  };
  return h;
}

/** Runs the timers that are due (all of them; the tests drive time by hand). */
export function runTimers(h: Harness): void {
  const due = [...h.timers];
  h.timers.clear();
  for (const [, fn] of due) fn();
}

export const flush = () => new Promise<void>((r) => setTimeout(r, 0));
