// A direct conversation during its call: the call's own controls over the conversation and, while
// either member shows a camera or a screen, the stage with the conversation beside it. A ringing
// offer for this conversation shows inline instead of the floating card.

import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { IconCamera, IconCameraOff, IconHeadphones, IconHeadphonesOff, IconMic, IconMicOff, IconPhoneOff, IconScreen, IconScreenOff } from '../../brand/icons/Icons';
import type { User } from '../../core/records/user';
import type { VoiceEngineApi } from '../voice/types';
import { MediaStage, type FocusRequest } from './MediaStage';
import { ScreenShareControls } from './ScreenShareControls';
import { hasStreams } from './VoiceChannelView';
import { VoiceBody } from './VoiceBody';
import styles from './CallUi.module.css';

export interface DirectCallStageProps {
  engine: VoiceEngineApi;
  currentUser: User;
  users: readonly User[];
  /** This conversation's call channel id. */
  callId: string;
  focusRequest: FocusRequest | null;
  /** Grows when the shell asks for the own share's dialog. */
  shareSettingsRequest: number;
  onFocusStream: (userId: string) => void;
  onLeave: () => void;
  offer: ReactNode;
  children: ReactNode;
}

export function DirectCallStage(p: DirectCallStageProps) {
  const { t } = useTranslation();
  const { engine } = p;
  const [shareRequest, setShareRequest] = useState(0);
  const inThisCall = (engine.joined || engine.joining) && engine.channelId === p.callId;
  if (!inThisCall) {
    return (
      <div className={styles.direct} data-region="dm-call" data-call="none">
        {p.offer}
        <div className={styles.directChat}>{p.children}</div>
      </div>
    );
  }
  const otherJoined = engine.participants.some((x) => x.userId !== p.currentUser.id);
  const status = engine.joining ? 'connecting' : otherJoined ? 'in-call' : 'calling';
  const sharing = engine.screenSharing ?? false;
  const cameraOn = engine.cameraOn ?? false;
  // While sharing, the screen button opens the share's own dialog (switch or stop); hanging up is the red button alone.
  const onScreen = sharing ? () => setShareRequest((n) => n + 1) : engine.toggleScreenShare;
  const round = (action: string, label: string, icon: ReactNode, onClick: (() => void) | undefined, pressed?: boolean, disabled?: boolean) => (
    <button type="button" className={styles.round} data-action={action} title={label} aria-label={label} aria-pressed={pressed} disabled={disabled || !onClick} onClick={onClick} data-sends={action === 'dm-camera' || action === 'dm-screen' ? true : undefined}>{icon}</button>
  );
  return (
    <div className={styles.direct} data-region="dm-call" data-call={engine.joined ? 'joined' : 'joining'} data-state={status}>
      <div className={styles.directControls} role="group" aria-label={t('voiceArea.voiceControl')}>
        <span className={styles.status} data-region="dm-call-status">{t(status === 'connecting' ? 'dm.connecting' : status === 'in-call' ? 'dm.inCall' : 'dm.calling')}</span>
        {round('dm-mute', t(engine.muted ? 'voiceArea.micOn' : 'voiceArea.micOff'), engine.muted ? <IconMicOff /> : <IconMic />, () => void engine.toggleMute(), engine.muted, engine.joining)}
        {round('dm-deafen', t(engine.deafened ? 'voiceArea.soundOn' : 'voiceArea.soundOff'), engine.deafened ? <IconHeadphonesOff /> : <IconHeadphones />, engine.toggleDeafen, engine.deafened)}
        {round('dm-camera', t(cameraOn ? 'voiceArea.cameraOff' : 'voiceArea.cameraOn'), cameraOn ? <IconCamera /> : <IconCameraOff />, engine.toggleCamera ? () => void engine.toggleCamera?.() : undefined, cameraOn, !engine.joined)}
        {round('dm-screen', t(sharing ? 'voiceArea.screenShareSettings' : 'voiceArea.screenShareStart'), sharing ? <IconScreen /> : <IconScreenOff />, onScreen, sharing, !engine.joined)}
        <button type="button" className={styles.danger} data-action="dm-leave" title={t('dm.endCall')} aria-label={t('dm.endCall')} onClick={p.onLeave}><IconPhoneOff /></button>
      </div>
      <VoiceBody
        hasStage={engine.joined && hasStreams(engine)}
        stage={(theater, toggleTheater) => (
          <MediaStage currentUser={p.currentUser} users={p.users} engine={engine} theater={theater} onToggleTheater={toggleTheater} focusRequest={p.focusRequest} annotationChannelId={null} />
        )}
        chat={p.children}
        muted={engine.muted}
        deafened={engine.deafened}
        cameraOn={cameraOn}
        sharing={sharing}
        onToggleMute={() => void engine.toggleMute()}
        onToggleDeafen={engine.toggleDeafen}
        onToggleCamera={engine.toggleCamera}
        onToggleShare={engine.toggleScreenShare}
        ownShareDialog={engine.localScreenStream ? (close) => (
          <ScreenShareControls stream={engine.localScreenStream!} onSwitch={() => engine.switchScreenShare?.()} onStop={() => engine.toggleScreenShare?.()} onClose={close} />
        ) : undefined}
        shareSettingsRequest={p.shareSettingsRequest + shareRequest}
        focusRequest={p.focusRequest}
        onFocusStream={p.onFocusStream}
        anchors={[]}
      />
    </div>
  );
}
