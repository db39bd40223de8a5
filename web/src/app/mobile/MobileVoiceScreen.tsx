// The phone's voice room: a header with the way back, a call card, the first five faces with "+N"
// for the rest, and the call's controls, which work only once the member has joined. The stage
// shows below while anyone shares a screen or a camera.

import { useTranslation } from 'react-i18next';
import { UserAvatar } from '../../core/media';
import type { User } from '../../core/records/user';
import { IconArrowLeft, IconCamera, IconHeadphones, IconHeadphonesOff, IconMic, IconMicOff, IconPhoneOff, IconScreen } from '../../brand/icons/Icons';
import { useVoice } from '../../calls/voice/VoiceContext';
import { CallRecordingControl } from '../../calls/ui/CallRecordingControl';
import { knownLinkQuality, qualityName } from '../../calls/quality/texts';
import { pluralKey } from '../../i18n/plural';
import type { VoiceParticipantEntry } from '../shell/state';
import { voiceFaces } from './mobileRows';
import styles from './Mobile.module.css';

export interface MobileVoiceRoom {
  channel: { id: string; name: string };
  serverName: string;
  occupants: readonly VoiceParticipantEntry[];
  users: readonly User[];
  currentUser: User;
  /** The member may record this channel's call. */
  mayRecord: boolean;
  /** The call stage, when any screen or camera stream exists. */
  stage: React.ReactNode | null;
  onJoin(): void;
  onLeave(): void;
}

export function MobileVoiceScreen({ room, onBack }: { room: MobileVoiceRoom; onBack: () => void }) {
  const { t } = useTranslation();
  const engine = useVoice();
  const joined = engine.joined && engine.channelId === room.channel.id;
  // While in the call the engine's own list is the freshest; otherwise who the service says is there.
  const people = joined
    ? [{ userId: room.currentUser.id, username: room.currentUser.username }, ...engine.participants.filter((p) => p.userId !== room.currentUser.id)]
    : room.occupants.map((p) => ({ userId: p.userId, username: typeof p.username === 'string' ? p.username : '' }));
  const { shown, more } = voiceFaces(people, room.currentUser.id, joined);
  const count = people.length;
  const state = engine.diagnostics.connectionState;
  // The graded link says more than the connection state, so it takes that line once known.
  const quality = knownLinkQuality(engine.diagnostics);
  const reactionOf = (userId: string) => engine.reactions.filter((r) => r.userId === userId).at(-1)?.emoji;
  const hand = engine.handRaisedUserIds.has(room.currentUser.id);
  return (
    <div className={styles.screen} data-screen="voice" data-region="voice" data-channel={room.channel.id} data-joined={joined ? 'true' : undefined}>
      <header className={styles.topBar}>
        <button type="button" className={styles.iconButton} onClick={onBack} aria-label={t('common.back')} title={t('common.back')}>
          <IconArrowLeft size={20} />
        </button>
        <div className={styles.topText}>
          <h1 className={styles.topTitle}>{`# ${room.channel.name}`}</h1>
          <span className={styles.topSub}>{room.serverName} · {t(pluralKey('serverInvite.members', count), { count })}</span>
        </div>
      </header>
      <div className={styles.scroll}>
        <section className={styles.callCard} data-region="call-card">
          <strong className={styles.callName}>{room.channel.name}</strong>
          {joined && quality ? (
            <span className={styles.callQuality} data-region="link-quality" data-quality={quality}>{t('voiceArea.qualityShort', { quality: qualityName(quality, t) })}</span>
          ) : joined && state !== 'new' ? (
            <span className={styles.callQuality} data-connection={state}>{state === 'connected' ? t('voiceArea.ok') : t('voiceArea.checkingConn')}</span>
          ) : null}
          <span className={styles.wave} aria-hidden="true"><i /><i /><i /><i /><i /></span>
        </section>
        <ul className={styles.faces} data-region="voice-faces">
          {shown.map((p) => {
            const user = room.users.find((u) => u.id === p.userId);
            const name = user?.username || p.username || p.userId.slice(0, 8);
            const reaction = reactionOf(p.userId);
            return (
              <li key={p.userId} className={styles.face} data-user={p.userId} data-speaking={engine.speakingUserIds.has(p.userId) ? 'true' : undefined}>
                <UserAvatar userId={p.userId} username={name} avatarUrl={user?.avatarUrl ?? null} color={user?.avatarColor ?? null} className={styles.faceAvatar} />
                <span className={styles.faceName}>
                  {engine.handRaisedUserIds.has(p.userId) ? '✋ ' : ''}
                  {engine.forceMutedUserIds.has(p.userId) ? '🔇 ' : ''}
                  {name}
                  {reaction ? ` ${reaction}` : ''}
                </span>
              </li>
            );
          })}
          {more > 0 ? <li className={styles.faceMore} data-more={more}>+{more}</li> : null}
        </ul>
        <div className={styles.controls} role="group" aria-label={t('voiceArea.voice')}>
          <button type="button" disabled={!joined} onClick={() => void engine.toggleMute()} aria-pressed={engine.muted} aria-label={t(engine.muted ? 'voiceArea.micOn' : 'voiceArea.micOff')} title={t(engine.muted ? 'voiceArea.micOn' : 'voiceArea.micOff')}>
            {engine.muted ? <IconMicOff size={20} /> : <IconMic size={20} />}
          </button>
          <button type="button" disabled={!joined} onClick={engine.toggleDeafen} aria-pressed={engine.deafened} aria-label={t(engine.deafened ? 'voiceArea.soundOn' : 'voiceArea.soundOff')} title={t(engine.deafened ? 'voiceArea.soundOn' : 'voiceArea.soundOff')}>
            {engine.deafened ? <IconHeadphonesOff size={20} /> : <IconHeadphones size={20} />}
          </button>
          <button type="button" disabled={!joined || !engine.toggleCamera} onClick={() => engine.toggleCamera?.()} aria-pressed={engine.cameraOn ?? false} aria-label={t(engine.cameraOn ? 'voiceArea.cameraOff' : 'voiceArea.cameraOn')} title={t(engine.cameraOn ? 'voiceArea.cameraOff' : 'voiceArea.cameraOn')}>
            <IconCamera size={20} />
          </button>
          <button type="button" disabled={!joined || !engine.toggleScreenShare} onClick={() => engine.toggleScreenShare?.()} aria-pressed={engine.screenSharing ?? false} aria-label={t('voiceArea.screenShareStart')} title={t('voiceArea.screenShareStart')}>
            <IconScreen size={20} />
          </button>
          <button type="button" disabled={!joined} onClick={engine.toggleHand} aria-pressed={hand} aria-label={t(hand ? 'voiceModeration.lowerHand' : 'voiceModeration.raiseHand')} title={t(hand ? 'voiceModeration.lowerHand' : 'voiceModeration.raiseHand')}>✋</button>
          <button type="button" disabled={!joined} onClick={() => engine.sendReaction('👍')} aria-label={t('voiceModeration.react')} title={t('voiceModeration.react')}>👍</button>
          <CallRecordingControl engine={engine} joined={joined} mayRecord={room.mayRecord} variant="dock" className={styles.recording} />
          {joined ? (
            <button type="button" className={styles.leave} onClick={room.onLeave} aria-label={t('voiceArea.exit')} title={t('voiceArea.exit')} data-action="leave-voice">
              <IconPhoneOff size={20} />
            </button>
          ) : (
            <button type="button" className={styles.join} onClick={room.onJoin} data-action="join-voice">{t('voiceArea.join')}</button>
          )}
        </div>
        {room.stage}
      </div>
    </div>
  );
}
