// The other participants' screens and cameras as the call delivers them, and the viewer's wishes
// about them, passed on to the server.

import type { ShareEnvironment, ShareHost } from './host';
import { withEntry, type ScreenQuality, type VideoStore } from './store';

export type RemoteVideoKind = 'screen' | 'camera';

export class RemoteVideo {
  private readonly detach = new Map<string, () => void>();

  constructor(
    private readonly host: ShareHost,
    private readonly env: ShareEnvironment,
    private readonly store: VideoStore,
  ) {}

  /**
   * A remote video track routed to its owner: "camera" goes to the cameras, anything else to the
   * screens, as a stream holding only that track.
   */
  add(userId: string, kind: string, track: MediaStreamTrack, from?: MediaStream | null): void {
    const camera = kind === 'camera';
    const field = camera ? 'remoteCameraStreams' : 'remoteScreenStreams';
    const key = `${field}:${userId}`;
    this.detach.get(key)?.();
    const stream = this.env.makeStream([track]);
    const gone = () => {
      if (this.store.get()[field].get(userId) !== stream) return;
      this.detach.get(key)?.();
      this.detach.delete(key);
      this.store.update({ [field]: withEntry(this.store.get()[field], userId, undefined) });
    };
    const removed = (event: Event) => {
      if ((event as MediaStreamTrackEvent).track === track) gone();
    };
    track.addEventListener('ended', gone);
    from?.addEventListener('removetrack', removed);
    this.detach.set(key, () => {
      track.removeEventListener('ended', gone);
      from?.removeEventListener('removetrack', removed);
    });
    this.store.update({ [field]: withEntry(this.store.get()[field], userId, stream) });

    if (!camera) {
      const quality = this.store.get().screenQualities[userId];
      if (quality && quality !== 'auto') this.sendQuality(userId, quality);
    }
  }

  /** `voice_screen`: "on" remembers the share id (else the stream id); anything else ends that screen. */
  onScreenState(userId: string, state: string | undefined, shareId: string | undefined, streamId: string | undefined): void {
    if (state === 'on') {
      const id = shareId || streamId;
      if (id) this.store.update({ remoteScreenShareSessionIds: withEntry(this.store.get().remoteScreenShareSessionIds, userId, id) });
      return;
    }
    this.dropScreen(userId);
  }

  dropScreen(userId: string): void {
    this.detach.get(`remoteScreenStreams:${userId}`)?.();
    this.detach.delete(`remoteScreenStreams:${userId}`);
    const s = this.store.get();
    this.store.update({
      remoteScreenStreams: withEntry(s.remoteScreenStreams, userId, undefined),
      remoteScreenShareSessionIds: withEntry(s.remoteScreenShareSessionIds, userId, undefined),
    });
  }

  /** A participant left: its screen, camera and share id go. */
  dropUser(userId: string): void {
    this.dropScreen(userId);
    this.detach.get(`remoteCameraStreams:${userId}`)?.();
    this.detach.delete(`remoteCameraStreams:${userId}`);
    this.store.update({ remoteCameraStreams: withEntry(this.store.get().remoteCameraStreams, userId, undefined) });
  }

  /** Keeps only the listed participants' entries. */
  keepOnly(userIds: ReadonlySet<string>): void {
    const s = this.store.get();
    const known = new Set([...s.remoteScreenStreams.keys(), ...s.remoteCameraStreams.keys(), ...s.remoteScreenShareSessionIds.keys()]);
    for (const id of known) if (!userIds.has(id)) this.dropUser(id);
  }

  /** A rejoin or tear-down: every remote screen and camera goes; share ids follow the next events. */
  clear(withShareIds: boolean): void {
    for (const off of this.detach.values()) off();
    this.detach.clear();
    const patch = { remoteScreenStreams: new Map(), remoteCameraStreams: new Map() } as const;
    this.store.update(withShareIds ? { ...patch, remoteScreenShareSessionIds: new Map() } : patch);
  }

  requestScreenQuality(userId: string, quality: ScreenQuality): void {
    this.store.update({ screenQualities: { ...this.store.get().screenQualities, [userId]: quality } });
    this.sendQuality(userId, quality);
  }

  requestVideoSubscription(userId: string, kind: RemoteVideoKind, level: string, mode: string): void {
    const channelId = this.host.channelId();
    const gateway = this.host.gateway();
    if (channelId && gateway) gateway.sendVoiceVideoSubscription(channelId, userId, kind, level, mode);
  }

  /** Track ids of the remote screens, for telling screen video apart in the statistics. */
  screenTrackIds(): Set<string> {
    const ids = new Set<string>();
    for (const stream of this.store.get().remoteScreenStreams.values()) for (const t of stream.getVideoTracks()) ids.add(t.id);
    return ids;
  }

  private sendQuality(userId: string, quality: ScreenQuality): void {
    const channelId = this.host.channelId();
    const gateway = this.host.gateway();
    if (channelId && gateway) gateway.sendVoiceScreenQuality(channelId, userId, quality);
  }
}
