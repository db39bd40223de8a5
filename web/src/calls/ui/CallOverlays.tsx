// Everything of a call that floats over the signed-in shell: the island (or the direct-call bar),
// the ringing card, the recording consent, the recordings library and the screen-share chooser.
// The shell hands in its state and handlers; the call itself comes from the engine.

import { useTranslation } from 'react-i18next';
import { desktopPlatform } from '../../core/shell';
import { isDesktopMode } from '../../core/http/origin';
import type { Server } from '../../core/records/server';
import type { User } from '../../core/records/user';
import { useVoiceSettings } from '../audio/settings';
import { NativeAirPlayWizard } from '../airplay/NativeAirPlayWizard';
import type { NativeAirPlayPlayer } from '../airplay/player';
import type { VoiceEngineApi, VoiceParticipant } from '../voice/types';
import { DmCallBar } from './DmCallBar';
import { IncomingCallPrompt } from './IncomingCallPrompt';
import { displayName, mayModerate } from './people';
import { RecordingConsentDialog } from './RecordingConsentDialog';
import { RecordingsLibrary } from './RecordingsLibrary';
import { ScreenShareSourceChooser, type AirPlayDisplayState } from './ScreenShareSourceChooser';
import { VoiceIsland, type IslandChannel, type IslandChatActivity, type StreamAnchor } from './VoiceIsland';
import { useEffect, useState } from 'react';

export interface CallOverlaysProps {
  engine: VoiceEngineApi;
  currentUser: User;
  users: readonly User[];
  /** The call the island shows: the active call, else the selected voice channel. */
  channel: (IslandChannel & { server: Server | null }) | null;
  occupants: readonly VoiceParticipant[];
  /** The island's channel's chat: who types or records there, its newest message. */
  chatActivity?: IslandChatActivity | undefined;
  /** The other member of a direct call being joined or in progress. */
  directPartner: User | null;
  /** That call's conversation is on screen with its own call controls: no floating bar over them. */
  directConversationVisible?: boolean;
  incoming: { callerId: string; callerUsername: string; channelId: string } | null;
  /** The ringing card stays away while the caller's conversation is on screen. */
  callerConversationVisible: boolean;
  recordingsServer: Server | null;
  recordingsOpen: boolean;
  onOpenRecordings: () => void;
  onCloseRecordings: () => void;
  onJoin: () => void;
  onLeave: () => void;
  onOpenChannel?: (() => void) | undefined;
  onFocusStream: (userId: string) => void;
  onProfile: (userId: string) => void;
  onAnswer: () => void;
  onDecline: () => void;
  onStreamAnchors: (anchors: StreamAnchor[]) => void;
}

/** Whether the current member still owes an answer to the recording's consent. */
export function consentPending(engine: VoiceEngineApi, myId: string): boolean {
  return engine.joined && !!engine.recording?.consents.some((c) => c.userId === myId && c.status === 'pending');
}

function useNativeAirPlay(): boolean {
  const [available, setAvailable] = useState(false);
  useEffect(() => {
    if (!isDesktopMode()) return;
    let alive = true;
    void desktopPlatform().then((platform) => { if (alive) setAvailable(platform === 'linux' || platform === 'macos'); }, () => undefined);
    return () => { alive = false; };
  }, []);
  return available;
}

export function CallOverlays(p: CallOverlaysProps) {
  const { t } = useTranslation();
  const { engine, currentUser: me } = p;
  const [settings, setSettings] = useVoiceSettings();
  const nativeAirPlay = useNativeAirPlay();
  const inDirectCall = p.directPartner !== null && (engine.joined || engine.joining) && !!engine.channelId?.startsWith('dm:');
  const otherJoined = inDirectCall && engine.participants.some((x) => x.userId === p.directPartner?.id);
  const caller = p.incoming ? p.users.find((u) => u.id === p.incoming!.callerId) : undefined;
  const callerName = p.incoming ? (caller ? displayName(caller, p.incoming.callerUsername) : p.incoming.callerUsername || p.incoming.callerId.slice(0, 8)) : '';
  const fn = <T,>(value: unknown): T | undefined => (typeof value === 'function' ? (value as T) : undefined);
  return (
    <>
      {inDirectCall && p.directPartner && p.directConversationVisible ? null : inDirectCall && p.directPartner ? (
        <DmCallBar
          currentUser={me}
          otherUser={p.directPartner}
          joining={engine.joining}
          otherJoined={otherJoined}
          muted={engine.muted}
          deafened={engine.deafened}
          cameraOn={engine.cameraOn ?? false}
          diagnostics={engine.diagnostics}
          placement="global"
          onToggleMute={() => void engine.toggleMute()}
          onToggleDeafen={engine.toggleDeafen}
          onToggleCamera={engine.toggleCamera}
          onEnd={p.onLeave}
          onProfile={p.onProfile}
        />
      ) : p.channel ? (
        <VoiceIsland
          channel={p.channel}
          currentUser={me}
          users={p.users}
          engine={engine}
          occupants={p.occupants}
          mayModerate={mayModerate(engine.joined, p.channel.server, me.id)}
          onJoin={p.onJoin}
          onLeave={p.onLeave}
          onOpenChannel={p.onOpenChannel}
          onFocusStream={p.onFocusStream}
          onProfile={p.onProfile}
          onOpenRecordings={p.channel.server?.canRecordVoice ? p.onOpenRecordings : undefined}
          onStreamAnchors={p.onStreamAnchors}
          chatActivity={p.chatActivity}
        />
      ) : null}
      {p.incoming && !p.callerConversationVisible ? (
        <IncomingCallPrompt
          callerId={p.incoming.callerId}
          name={callerName}
          avatarUrl={caller?.avatarUrl}
          status={t('dm.incomingCall')}
          acceptLabel={t('dm.accept')}
          declineLabel={t('dm.decline')}
          onAnswer={p.onAnswer}
          onDecline={p.onDecline}
        />
      ) : null}
      {engine.screenSharePromptOpen && engine.beginScreenShare ? (
        <ScreenShareSourceChooser
          onChoose={(withSound) => void (engine.beginScreenShare as unknown as (s: boolean) => Promise<void>)(withSound)}
          settings={settings}
          onSettings={setSettings}
          nativeAirPlay={nativeAirPlay}
          macDisplayFlow={false}
          audioHint={isDesktopMode() ? 'native' : 'default'}
          firstMonitorOnly={isDesktopMode()}
          airPlayState={(engine.airPlayShareState as AirPlayDisplayState | undefined) ?? 'idle'}
          airPlayError={engine.airPlayCaptureError ?? ''}
          airPlayUnverified={engine.airPlaySurfaceUnverified ?? false}
          airPlayPreview={engine.airPlayPreviewStream ?? null}
          onPrepareAirPlay={() => void fn<() => unknown>(engine.prepareAirPlayScreenShare)?.()}
          onRetryAirPlay={() => void fn<() => unknown>(engine.retryAirPlayScreenShare)?.()}
          onStartAirPlay={() => void fn<() => unknown>(engine.startPreparedAirPlayShare)?.()}
          onResetAirPlay={() => void fn<() => unknown>(engine.resetAirPlayScreenShare)?.()}
          onStopAirPlay={() => engine.toggleScreenShare?.()}
          nativeWizard={nativeAirPlay && engine.shareNativeAirPlay ? (back) => (
            <NativeAirPlayWizard onBack={back} onClose={() => engine.dismissScreenSharePrompt?.()} shareNativeAirPlay={(player: NativeAirPlayPlayer) => (engine.shareNativeAirPlay as unknown as (pl: NativeAirPlayPlayer) => boolean)(player)} />
          ) : undefined}
          onClose={() => engine.dismissScreenSharePrompt?.()}
        />
      ) : null}
      {consentPending(engine, me.id) ? (
        <RecordingConsentDialog
          includeCameras={engine.recording?.includeCameras !== false}
          onAccept={() => engine.respondRecordingConsent(true)}
          onDecline={() => engine.respondRecordingConsent(false)}
        />
      ) : null}
      {p.recordingsOpen && p.recordingsServer ? (
        <RecordingsLibrary serverId={p.recordingsServer.id} currentUserId={me.id} mayManage={p.recordingsServer.canRecordVoice === true} onClose={p.onCloseRecordings} />
      ) : null}
    </>
  );
}
