// The member's own camera in a call: capture, the camera sender on the call's peer connection,
// and its announcement to the others.

import { captureCamera, stopTracks } from './capture';
import type { ShareEnvironment, ShareHost } from './host';
import { addCameraSender, type AddedSender } from './senders';
import type { VideoStore } from './store';

export class Camera {
  private stream: MediaStream | null = null;
  private added: AddedSender | null = null;
  private capturing = false;
  private unwatch: (() => void) | null = null;

  constructor(
    private readonly host: ShareHost,
    private readonly env: ShareEnvironment,
    private readonly store: VideoStore,
  ) {}

  get on(): boolean {
    return this.stream !== null;
  }

  async toggle(): Promise<void> {
    if (this.stream) {
      this.turnOff();
      return;
    }
    if (this.capturing) return;
    const channelId = this.host.channelId();
    const media = this.env.media();
    if (!channelId || !this.host.gateway() || !media) return;
    const pc = this.host.peerConnection();
    this.capturing = true;
    let result;
    try {
      result = await captureCamera(media, this.host.settings().cameraDeviceId || undefined);
    } finally {
      this.capturing = false;
    }
    if ('error' in result) {
      this.env.toast(await this.host.cameraErrorMessage(result.error), 'error');
      return;
    }
    const stream = result.stream;
    const gateway = this.host.gateway();
    if (!gateway || this.host.channelId() !== channelId || this.host.peerConnection() !== pc || this.stream) {
      stopTracks(stream);
      return;
    }
    const track = stream.getVideoTracks()[0];
    if (!track) {
      stopTracks(stream);
      return;
    }
    this.stream = stream;
    gateway.sendVoiceCamera(channelId, 'on', stream.id);
    if (pc) this.added = addCameraSender(pc, track, stream, this.env.simulcast());
    const ended = () => {
      if (this.stream === stream) this.turnOff();
    };
    track.addEventListener('ended', ended);
    this.unwatch = () => track.removeEventListener('ended', ended);
    this.store.update({ cameraOn: true, localCameraStream: stream });
    if (pc) this.host.renegotiate();
  }

  turnOff(): void {
    if (!this.stream) return;
    this.release();
    const channelId = this.host.channelId();
    const gateway = this.host.gateway();
    if (channelId && gateway) gateway.sendVoiceCamera(channelId, 'off', null);
    this.host.renegotiate();
  }

  /** A new peer connection: send the live camera again, or forget a camera that ended. */
  attach(pc: RTCPeerConnection): void {
    if (!this.stream) return;
    const track = this.stream.getVideoTracks()[0];
    const channelId = this.host.channelId();
    const gateway = this.host.gateway();
    if (!track || track.readyState !== 'live' || !channelId || !gateway) {
      this.release();
      return;
    }
    gateway.sendVoiceCamera(channelId, 'on', this.stream.id);
    this.added = addCameraSender(pc, track, this.stream, this.env.simulcast());
  }

  reannounce(): void {
    const channelId = this.host.channelId();
    const gateway = this.host.gateway();
    if (this.stream && channelId && gateway) gateway.sendVoiceCamera(channelId, 'on', this.stream.id);
  }

  /** Call tear-down: stop the camera without announcing anything. */
  teardown(): void {
    this.release();
  }

  private release(): void {
    this.unwatch?.();
    this.unwatch = null;
    stopTracks(this.stream);
    this.stream = null;
    removeSender(this.host.peerConnection(), this.added);
    this.added = null;
    this.store.update({ cameraOn: false, localCameraStream: null });
  }
}

/** Takes a sender's transceiver out of the connection; a closed or replaced connection is left alone. */
export function removeSender(pc: RTCPeerConnection | null, added: AddedSender | null): void {
  if (!pc || !added || pc.signalingState === 'closed') return;
  if (!pc.getTransceivers().includes(added.transceiver)) return;
  try {
    pc.removeTrack(added.sender);
  } catch {
    // Already removed.
  }
  try {
    added.transceiver.stop();
  } catch {
    // Engines without stop() keep an inactive transceiver, which sends nothing.
  }
}
