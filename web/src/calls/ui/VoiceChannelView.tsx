// A voice channel's own view: the dock on top, then the stage (when the member is in this call and
// anyone shows a screen or a camera) above the channel's chat.

import type { ReactNode } from 'react';
import type { User } from '../../core/records/user';
import type { VoiceEngineApi, VoiceParticipant } from '../voice/types';
import { MediaStage, type FocusRequest } from './MediaStage';
import { ScreenShareControls } from './ScreenShareControls';
import { VoiceBody } from './VoiceBody';
import { VoiceDock } from './VoiceDock';
import type { StreamAnchor } from './VoiceIsland';

export interface VoiceChannelViewProps {
  channel: { id: string; name: string; canJoinVoice?: boolean };
  currentUser: User;
  users: readonly User[];
  engine: VoiceEngineApi;
  occupants: readonly VoiceParticipant[];
  chat: ReactNode;
  focusRequest: FocusRequest | null;
  shareSettingsRequest: number;
  anchors: readonly StreamAnchor[];
  onJoin: () => void;
  onLeave: () => void;
  onFocusStream: (userId: string) => void;
  onMenu?: (() => void) | undefined;
}

export function hasStreams(engine: VoiceEngineApi): boolean {
  return !!engine.localScreenStream || !!engine.localCameraStream || (engine.remoteScreenStreams?.size ?? 0) > 0 || (engine.remoteCameraStreams?.size ?? 0) > 0;
}

export function VoiceChannelView(p: VoiceChannelViewProps) {
  const { engine } = p;
  const inThisCall = engine.joined && engine.channelId === p.channel.id;
  const hasStage = inThisCall && hasStreams(engine);
  return (
    <div style={{ display: 'flex', flexDirection: 'column', height: '100%', minHeight: 0 }} data-region="voice" data-channel={p.channel.id}>
      <VoiceDock channel={p.channel} currentUser={p.currentUser} users={p.users} engine={engine} occupants={p.occupants} onJoin={p.onJoin} onLeave={p.onLeave} onMenu={p.onMenu} onFocusStream={p.onFocusStream} />
      <VoiceBody
        hasStage={hasStage}
        stage={(theater, toggleTheater) => (
          <MediaStage currentUser={p.currentUser} users={p.users} engine={engine} theater={theater} onToggleTheater={toggleTheater} focusRequest={p.focusRequest} annotationChannelId={p.channel.id} />
        )}
        chat={p.chat}
        muted={engine.muted}
        deafened={engine.deafened}
        cameraOn={engine.cameraOn ?? false}
        sharing={engine.screenSharing ?? false}
        onToggleMute={() => void engine.toggleMute()}
        onToggleDeafen={engine.toggleDeafen}
        onToggleCamera={engine.toggleCamera}
        onToggleShare={engine.toggleScreenShare}
        ownShareDialog={engine.localScreenStream ? (close) => (
          <ScreenShareControls stream={engine.localScreenStream!} onSwitch={() => engine.switchScreenShare?.()} onStop={() => engine.toggleScreenShare?.()} onClose={close} />
        ) : undefined}
        shareSettingsRequest={p.shareSettingsRequest}
        focusRequest={p.focusRequest}
        onFocusStream={p.onFocusStream}
        anchors={p.anchors}
      />
    </div>
  );
}
