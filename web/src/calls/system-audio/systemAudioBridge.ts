// The computer's sound for a screen share on the desktop: the native capture sends blocks of
// float samples over a message channel, one block per acknowledgement; the
// "quorvale-system-audio" worklet plays them into a stream destination whose track joins the
// shared display stream. Nothing is played on the local speakers.

import { channel as shellChannel, desktopPlatform, invoke, isDesktopShell, type DesktopPlatform, type ShellChannel } from '../../core/shell';
import systemAudioUrl from '../../worklets/systemAudio.worklet.ts?worker&url';

/** Where the shell can capture the computer's sound for a share. */
export function systemAudioOffered(platform: DesktopPlatform): boolean {
  return platform === 'macos' || platform === 'linux';
}

const CAPTURE_RATE = 48_000;

// The bridge each handed-out track belongs to, so a clone of it can be kept by the same bridge.
const owners = new WeakMap<MediaStreamTrack, Bridge>();

class Bridge {
  readonly id = crypto.randomUUID();
  readonly context = new AudioContext({ sampleRate: CAPTURE_RATE });
  node: AudioWorkletNode | null = null;
  destination: MediaStreamAudioDestinationNode | null = null;
  messages: ShellChannel | null = null;
  closed = false;
  private readonly retained = new Set<MediaStreamTrack>();
  private readonly cleanups: (() => void)[] = [];

  onCleanup(cleanup: () => void): void {
    this.cleanups.push(cleanup);
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.sendStop();
    this.messages?.close();
    this.node?.disconnect();
    for (const track of this.destination?.stream.getTracks() ?? []) track.stop();
    this.context.close().catch(() => undefined);
    for (const cleanup of this.cleanups.splice(0)) cleanup();
  }

  sendStop(): void {
    invoke('stop_system_audio', { id: this.id }).catch(() => undefined);
  }

  retain(track: MediaStreamTrack): MediaStreamTrack {
    owners.set(track, this);
    this.retained.add(track);
    let released = false;
    const release = () => {
      if (released) return;
      released = true;
      this.retained.delete(track);
      if (this.retained.size === 0) this.close();
    };
    // stop() fires no "ended" event on the track that was stopped, so both are watched.
    const stop = track.stop.bind(track);
    track.stop = () => {
      stop();
      release();
    };
    track.addEventListener('ended', release);
    return track;
  }

  // The native capture ended: the share's sound ends with it, as if the tracks had ended.
  endTracks(): void {
    for (const track of [...this.retained]) {
      track.stop();
      track.dispatchEvent(new Event('ended'));
    }
    this.close();
  }

  onMessage(message: unknown): void {
    if (this.closed || typeof message !== 'object' || message === null) return;
    const event = message as { type?: unknown; samples?: unknown };
    if (event.type === 'samples' && Array.isArray(event.samples)) {
      const samples = Float32Array.from(event.samples as unknown[], (v) => (typeof v === 'number' ? v : 0));
      this.node?.port.postMessage(samples, [samples.buffer]);
    } else if (event.type === 'ended') {
      this.endTracks();
    }
  }
}

/**
 * Adds the computer's sound to a display stream, or does nothing where the shell cannot capture
 * it. Rejects (after cleaning up) when the capture cannot start; callers share without sound.
 */
export async function startSystemAudioBridge(display: MediaStream, signal: AbortSignal): Promise<void> {
  if (!isDesktopShell() || display.getAudioTracks().length > 0 || signal.aborted) return;
  if (!systemAudioOffered(await desktopPlatform())) return;
  if (signal.aborted) return;

  const bridge = new Bridge();
  const abort = () => bridge.close();
  signal.addEventListener('abort', abort);
  bridge.onCleanup(() => signal.removeEventListener('abort', abort));
  try {
    await bridge.context.audioWorklet.addModule(systemAudioUrl);
    if (bridge.closed) return;
    const node = new AudioWorkletNode(bridge.context, 'quorvale-system-audio', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
    });
    const destination = bridge.context.createMediaStreamDestination();
    node.connect(destination);
    bridge.node = node;
    bridge.destination = destination;
    node.port.onmessage = (event: MessageEvent) => {
      if (event.data !== 'accepted' || bridge.closed) return;
      invoke('acknowledge_system_audio', { id: bridge.id }).catch(() => bridge.close());
    };
    bridge.messages = shellChannel((message) => bridge.onMessage(message));

    await bridge.context.resume();
    if (bridge.closed) return;
    const hide = () => bridge.close();
    window.addEventListener('pagehide', hide);
    bridge.onCleanup(() => window.removeEventListener('pagehide', hide));

    await invoke('start_system_audio', { id: bridge.id, channel: bridge.messages });
    const video = display.getVideoTracks()[0];
    if (bridge.closed || !video || video.readyState !== 'live') {
      bridge.close();
      // The close above may have gone out before the capture was registered.
      bridge.sendStop();
      return;
    }
    const track = destination.stream.getAudioTracks()[0];
    if (!track) throw new Error('system_audio_track');
    display.addTrack(bridge.retain(track.clone()));
  } catch (error) {
    bridge.close();
    throw error;
  }
}

/** A clone of a track the bridge handed out, kept by the same bridge; undefined for other tracks. */
export function retainSystemAudioClone(track: MediaStreamTrack): MediaStreamTrack | undefined {
  const bridge = owners.get(track);
  if (!bridge || bridge.closed) return undefined;
  return bridge.retain(track.clone());
}
