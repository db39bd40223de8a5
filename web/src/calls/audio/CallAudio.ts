// The audio of one call: the microphone through its gain and gate into the track the call sends,
// every other member's voice through a gain (their volume) into one compressor and one output
// element, speaking detection, push-to-talk, and the recovery of playback and of the microphone.
// Built at join and torn down at leave.

import type { VoiceSettings } from '../voice/types';
import { captureMicrophone } from './capture';
import {
  closedGate, elementVolume, fallbackElementPlays, GATE_FRESH_HOLD, meanLevel, openGate, outgoingGain, sendsRawTrack, SPEAKING_LEVEL, stepGate,
  type GateState,
} from './gate';

export type RemoteAudioKind = 'voice' | 'screenaudio';

interface RemotePlayback {
  element: HTMLAudioElement;
  source: MediaStreamAudioSourceNode | null;
  gain: GainNode | null;
  analyser: AnalyserNode | null;
  stream: MediaStream;
  userId: string;
  kind: RemoteAudioKind;
}

export interface CallAudioOptions {
  selfId: string;
  settings: () => VoiceSettings;
  mobile: boolean;
  /** The processed or raw microphone track changed: the sender must carry the new one. */
  onOutgoingTrackChange: (track: MediaStreamTrack) => void;
  onSpeaking: (ids: ReadonlySet<string>) => void;
  /** The microphone came back or went away on its own. */
  onMicHealth: (healthy: boolean, error?: unknown) => void;
  volumeOf: (userId: string) => number;
}

const KEEP_ALIVE_MS = 5000;
const RECAPTURE_PAUSE_MS = 1500;

const keyOf = (userId: string, kind: RemoteAudioKind) => (kind === 'voice' ? userId : `screenaudio:${userId}`);

function sameSet(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  if (a.size !== b.size) return false;
  for (const v of a) if (!b.has(v)) return false;
  return true;
}

export class CallAudio {
  private ctx: AudioContext | null = null;
  private silent: AudioBufferSourceNode | null = null;
  private mic: MediaStream | null = null;
  private micSource: MediaStreamAudioSourceNode | null = null;
  private rawAnalyser: AnalyserNode | null = null;
  private gain: GainNode | null = null;
  private processed: MediaStreamAudioDestinationNode | null = null;
  private ownAnalyser: AnalyserNode | null = null;
  private compressor: DynamicsCompressorNode | null = null;
  private output: MediaStreamAudioDestinationNode | null = null;
  private outputElement: HTMLAudioElement | null = null;
  private readonly remotes = new Map<string, RemotePlayback>();
  private gate: GateState = closedGate();
  private muted = false;
  private deafened = false;
  private pttHeld = false;
  private frame: number | null = null;
  private keepAlive: ReturnType<typeof setInterval> | null = null;
  private speaking: ReadonlySet<string> = new Set();
  private sentTrack: MediaStreamTrack | null = null;
  private recapturing = false;
  private lastRecapture = 0;
  private readonly cleanups: Array<() => void> = [];

  constructor(private readonly options: CallAudioOptions) {}

  // --- life cycle -----------------------------------------------------------------------------

  open(): void {
    if (this.ctx || typeof AudioContext === 'undefined') return;
    try {
      const ctx = new AudioContext();
      this.ctx = ctx;
      // A silent loop keeps the context running while nobody speaks.
      const buffer = ctx.createBuffer(1, ctx.sampleRate, ctx.sampleRate);
      const silent = ctx.createBufferSource();
      silent.buffer = buffer;
      silent.loop = true;
      const zero = ctx.createGain();
      zero.gain.value = 0;
      silent.connect(zero).connect(ctx.destination);
      silent.start();
      this.silent = silent;
      this.compressor = ctx.createDynamicsCompressor();
      this.compressor.threshold.value = -6;
      this.compressor.knee.value = 6;
      this.compressor.ratio.value = 12;
      this.compressor.attack.value = 0.003;
      this.compressor.release.value = 0.25;
      this.output = ctx.createMediaStreamDestination();
      this.compressor.connect(this.output);
      const element = new Audio();
      element.autoplay = true;
      element.dataset.callOutput = 'true';
      element.srcObject = this.output.stream;
      this.outputElement = element;
      ctx.addEventListener('statechange', () => this.keepAliveTick());
    } catch {
      this.ctx = null;
    }
    this.installListeners();
  }

  close(): void {
    this.stopDetection();
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    if (this.keepAlive !== null) clearInterval(this.keepAlive);
    this.keepAlive = null;
    this.removeAllRemote();
    this.stopMic();
    try {
      this.silent?.stop();
    } catch {
      // Already stopped.
    }
    this.silent = null;
    if (this.outputElement) {
      this.outputElement.pause();
      this.outputElement.srcObject = null;
    }
    this.outputElement = null;
    void this.ctx?.close().catch(() => undefined);
    this.ctx = null;
    this.gate = closedGate();
    this.sentTrack = null;
  }

  // --- microphone -----------------------------------------------------------------------------

  /** Captures the microphone; throws the platform's error. */
  async captureMic(): Promise<void> {
    const stream = await captureMicrophone(this.options.settings());
    this.swapMic(stream);
  }

  /**
   * The member chose another microphone: a running call captures it now and sends it in place of
   * the old one, rather than at the next join.
   */
  async microphoneChanged(): Promise<void> {
    if (!this.mic || this.recapturing) return;
    const wanted = this.options.settings().micDeviceId;
    const current = this.mic.getAudioTracks()[0]?.getSettings().deviceId ?? '';
    if (wanted !== '' && wanted === current) return;
    this.recapturing = true;
    try {
      const stream = await captureMicrophone(this.options.settings());
      if (!this.ctx && !this.mic) {
        for (const track of stream.getTracks()) track.stop();
        return;
      }
      this.swapMic(stream);
      this.options.onMicHealth(true);
    } catch (error) {
      this.options.onMicHealth(false, error);
    } finally {
      this.recapturing = false;
    }
  }

  hasMicTrack(): boolean {
    const track = this.mic?.getAudioTracks()[0];
    return track !== undefined && track.readyState !== 'ended';
  }

  micHealthy(): boolean {
    const track = this.mic?.getAudioTracks()[0];
    if (!track || track.readyState === 'ended') return false;
    return !(track.muted && document.visibilityState === 'visible');
  }

  /** The track the call sends, with its stream; null without a microphone. */
  outgoing(): { track: MediaStreamTrack; stream: MediaStream } | null {
    const raw = this.mic?.getAudioTracks()[0];
    if (!raw || !this.mic) return null;
    const processedTrack = this.processed?.stream.getAudioTracks()[0];
    if (!processedTrack || !this.processed) return { track: raw, stream: this.mic };
    const useRaw = sendsRawTrack({ pushToTalk: this.options.settings().pushToTalk, rawLive: raw.readyState === 'live', mobile: this.options.mobile, contextState: this.ctx?.state ?? null });
    const chosen = useRaw ? { track: raw, stream: this.mic } : { track: processedTrack, stream: this.processed.stream };
    this.sentTrack = chosen.track;
    return chosen;
  }

  setMuted(muted: boolean): void {
    this.muted = muted;
    this.applyTrackEnabled();
    this.gate = muted ? closedGate() : openGate(GATE_FRESH_HOLD);
    this.applyGain();
    this.reconcile();
  }

  setDeafened(deafened: boolean): void {
    this.deafened = deafened;
    this.applyRemoteGains();
  }

  /** Settings changed: push-to-talk and the microphone volume take effect at once. */
  applySettings(): void {
    const ptt = this.options.settings().pushToTalk;
    if (!ptt) {
      this.pttHeld = false;
      if (!this.muted) this.gate = closedGate();
    }
    this.applyTrackEnabled();
    this.applyGain();
    this.reconcile();
  }

  // --- remote audio ---------------------------------------------------------------------------

  playRemote(userId: string, stream: MediaStream, kind: RemoteAudioKind): void {
    const key = keyOf(userId, kind);
    this.removeKey(key);
    const element = new Audio();
    element.autoplay = true;
    element.volume = 0.85;
    element.srcObject = stream;
    const entry: RemotePlayback = { element, source: null, gain: null, analyser: null, stream, userId, kind };
    if (this.ctx && this.compressor) {
      try {
        entry.source = this.ctx.createMediaStreamSource(stream);
        entry.gain = this.ctx.createGain();
        entry.source.connect(entry.gain).connect(this.compressor);
        if (kind === 'voice') {
          entry.analyser = this.ctx.createAnalyser();
          entry.analyser.fftSize = 256;
          entry.source.connect(entry.analyser);
        }
      } catch {
        entry.source = null;
        entry.gain = null;
      }
    }
    this.remotes.set(key, entry);
    for (const track of stream.getAudioTracks()) {
      track.addEventListener('unmute', () => this.resumePlayback());
      track.addEventListener('mute', () => setTimeout(() => {
        if (!track.muted && track.readyState === 'live') this.resumePlayback();
      }, 250));
      if (kind === 'screenaudio') track.addEventListener('ended', () => this.removeKey(key));
    }
    this.applyRemoteGains();
    this.resumePlayback();
  }

  removeRemote(userId: string): void {
    this.removeKey(keyOf(userId, 'voice'));
    this.removeKey(keyOf(userId, 'screenaudio'));
  }

  removeScreenAudio(userId: string): void {
    this.removeKey(keyOf(userId, 'screenaudio'));
  }

  removeAllRemote(): void {
    for (const key of [...this.remotes.keys()]) this.removeKey(key);
  }

  applyRemoteGains(): void {
    const state = this.ctx?.state ?? null;
    const elementPlays = fallbackElementPlays(state, this.deafened);
    for (const entry of this.remotes.values()) {
      const volume = this.options.volumeOf(entry.userId);
      if (entry.gain) entry.gain.gain.value = this.deafened ? 0 : volume / 100;
      // Without a graph the element is the only way to hear the member.
      const plays = elementPlays || (!entry.gain && !this.deafened);
      entry.element.muted = !plays;
      if (plays) entry.element.volume = elementVolume(volume);
    }
    if (this.outputElement) this.outputElement.muted = this.deafened || elementPlays;
  }

  resumePlayback(): void {
    if (this.ctx && (this.ctx.state === 'suspended' || (this.ctx.state as string) === 'interrupted')) {
      void this.ctx.resume().then(() => this.applyRemoteGains(), () => undefined);
    }
    for (const entry of this.remotes.values()) void entry.element.play().catch(() => undefined);
    void this.outputElement?.play().catch(() => undefined);
    this.applyRemoteGains();
  }

  // --- speaking detection and the gate --------------------------------------------------------

  startDetection(): void {
    if (this.frame !== null || typeof requestAnimationFrame === 'undefined') return;
    const bins = new Uint8Array(128);
    const tick = () => {
      this.frame = requestAnimationFrame(tick);
      const settings = this.options.settings();
      if (!this.muted && !settings.pushToTalk && this.rawAnalyser) {
        this.rawAnalyser.getByteFrequencyData(bins);
        const before = this.gate.open;
        this.gate = stepGate(this.gate, meanLevel(bins));
        if (before !== this.gate.open) this.applyGain();
      }
      const speaking = new Set<string>();
      if (!this.muted && this.ownAnalyser) {
        this.ownAnalyser.getByteFrequencyData(bins);
        if (meanLevel(bins) > SPEAKING_LEVEL) speaking.add(this.options.selfId);
      }
      for (const entry of this.remotes.values()) {
        if (!entry.analyser) continue;
        entry.analyser.getByteFrequencyData(bins);
        if (meanLevel(bins) > SPEAKING_LEVEL) speaking.add(entry.userId);
      }
      if (!sameSet(speaking, this.speaking)) {
        this.speaking = speaking;
        this.options.onSpeaking(speaking);
      }
    };
    this.frame = requestAnimationFrame(tick);
  }

  stopDetection(): void {
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
    if (this.speaking.size > 0) {
      this.speaking = new Set();
      this.options.onSpeaking(this.speaking);
    }
  }

  // --- internals ------------------------------------------------------------------------------

  private swapMic(stream: MediaStream): void {
    const old = this.mic;
    this.mic = stream;
    if (this.ctx) {
      try {
        this.micSource?.disconnect();
        this.micSource = this.ctx.createMediaStreamSource(stream);
        if (!this.gain) {
          this.gain = this.ctx.createGain();
          this.processed = this.ctx.createMediaStreamDestination();
          this.ownAnalyser = this.ctx.createAnalyser();
          this.ownAnalyser.fftSize = 256;
          this.gain.connect(this.processed);
          this.gain.connect(this.ownAnalyser);
          this.rawAnalyser = this.ctx.createAnalyser();
          this.rawAnalyser.fftSize = 256;
        }
        this.micSource.connect(this.rawAnalyser!);
        this.micSource.connect(this.gain);
      } catch {
        // The raw track is sent when the graph cannot be built.
      }
    }
    if (old && old !== stream) for (const track of old.getTracks()) track.stop();
    const track = stream.getAudioTracks()[0];
    if (track) {
      track.addEventListener('ended', () => this.checkMic());
      track.addEventListener('mute', () => setTimeout(() => this.checkMic(), document.visibilityState === 'visible' ? 1200 : 3500));
      track.addEventListener('unmute', () => this.options.onMicHealth(true));
    }
    this.applyTrackEnabled();
    if (!this.muted && !this.options.settings().pushToTalk) this.gate = openGate(GATE_FRESH_HOLD);
    this.applyGain();
    this.reconcile();
  }

  private stopMic(): void {
    for (const track of this.mic?.getTracks() ?? []) track.stop();
    this.micSource?.disconnect();
    this.mic = null;
    this.micSource = null;
  }

  private applyTrackEnabled(): void {
    const ptt = this.options.settings().pushToTalk;
    for (const track of this.mic?.getAudioTracks() ?? []) track.enabled = !this.muted && (!ptt || this.pttHeld);
  }

  private applyGain(): void {
    if (!this.gain) return;
    const settings = this.options.settings();
    this.gain.gain.value = outgoingGain({ muted: this.muted, pushToTalk: settings.pushToTalk, gateOpen: this.gate.open, micVolume: settings.micVolume });
  }

  /** Sends the track the current conditions call for, if it is not the one sent now. */
  private reconcile(): void {
    const before = this.sentTrack;
    const chosen = this.outgoing();
    if (chosen && before && chosen.track !== before) this.options.onOutgoingTrackChange(chosen.track);
  }

  private removeKey(key: string): void {
    const entry = this.remotes.get(key);
    if (!entry) return;
    this.remotes.delete(key);
    entry.element.pause();
    entry.element.srcObject = null;
    entry.source?.disconnect();
    entry.gain?.disconnect();
  }

  private checkMic(): void {
    if (this.muted || this.deafened || !this.mic) return;
    if (this.micHealthy()) {
      this.options.onMicHealth(true);
      return;
    }
    if (this.recapturing || Date.now() - this.lastRecapture < RECAPTURE_PAUSE_MS) return;
    this.recapturing = true;
    this.lastRecapture = Date.now();
    captureMicrophone(this.options.settings()).then((stream) => {
      this.recapturing = false;
      if (!this.ctx && !this.mic) {
        for (const track of stream.getTracks()) track.stop();
        return;
      }
      this.swapMic(stream);
      this.options.onMicHealth(true);
    }, (error: unknown) => {
      this.recapturing = false;
      this.options.onMicHealth(false, error);
    });
  }

  private keepAliveTick(): void {
    if (!this.ctx) return;
    if (document.visibilityState === 'visible') {
      if (!this.muted && !this.options.settings().pushToTalk) {
        this.gate = openGate();
        this.applyGain();
      }
    } else if (!this.muted && !this.options.settings().pushToTalk) {
      // Animation frames stop while hidden: the gate would freeze, so send at full gain.
      this.gate = openGate();
      this.applyGain();
    }
    this.reconcile();
    this.checkMic();
    this.resumePlayback();
  }

  private installListeners(): void {
    const on = (target: EventTarget, type: string, listener: (event: Event) => void) => {
      target.addEventListener(type, listener);
      this.cleanups.push(() => target.removeEventListener(type, listener));
    };
    const keepAlive = () => this.keepAliveTick();
    for (const type of ['visibilitychange']) on(document, type, keepAlive);
    for (const type of ['focus', 'pageshow', 'pagehide', 'pointerdown']) on(window, type, keepAlive);
    on(window, 'keydown', (event) => {
      keepAlive();
      const key = event as KeyboardEvent;
      const settings = this.options.settings();
      if (!settings.pushToTalk || key.repeat || key.code !== settings.pushToTalkKey) return;
      this.pttHeld = true;
      this.applyTrackEnabled();
    });
    on(window, 'keyup', (event) => {
      const settings = this.options.settings();
      if (!settings.pushToTalk || (event as KeyboardEvent).code !== settings.pushToTalkKey) return;
      this.pttHeld = false;
      this.applyTrackEnabled();
    });
    if (typeof navigator !== 'undefined' && navigator.mediaDevices) {
      on(navigator.mediaDevices, 'devicechange', () => void this.onDeviceChange());
    }
    this.keepAlive = setInterval(keepAlive, KEEP_ALIVE_MS);
  }

  private async onDeviceChange(): Promise<void> {
    this.resumePlayback();
    if (this.muted || this.deafened) return;
    const track = this.mic?.getAudioTracks()[0];
    if (!track || track.readyState === 'ended') {
      this.checkMic();
      return;
    }
    try {
      const devices = await navigator.mediaDevices.enumerateDevices();
      const inputs = devices.filter((d) => d.kind === 'audioinput').map((d) => d.deviceId);
      const current = track.getSettings().deviceId ?? '';
      const chosen = this.options.settings().micDeviceId;
      const gone = current !== '' && !inputs.includes(current);
      const switchTo = chosen !== '' && inputs.includes(chosen) && chosen !== current;
      if (gone || switchTo) {
        this.lastRecapture = 0;
        this.recapturing = true;
        const stream = await captureMicrophone(this.options.settings());
        this.recapturing = false;
        this.swapMic(stream);
        this.options.onMicHealth(true);
      }
    } catch (error) {
      this.recapturing = false;
      this.options.onMicHealth(false, error);
    }
  }

  /** Whether the microphone is being sent while push-to-talk is held; for tests and views. */
  get talking(): boolean {
    return this.pttHeld;
  }
}
