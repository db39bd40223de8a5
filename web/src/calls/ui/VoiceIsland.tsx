// The voice control the shell keeps at the bottom of the window for the channel in view or the
// call in progress: mascot, status, avatars and the call's buttons.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandCompanion } from '../../brand';
import { IconHeadphones, IconHeadphonesOff, IconMic, IconMicOff, IconPhoneOff, IconRecordDot, IconSmile, IconStop } from '../../brand/icons/Icons';
import { UserAvatar } from '../../core/media/UserAvatar';
import type { User } from '../../core/records/user';
import type { ModerationAction, VoiceEngineApi, VoiceParticipant } from '../voice/types';
import { islandAvatarCount } from './fitRules';
import { ParticipantPopover } from './ParticipantPopover';
import { latestReaction, liveSets, peopleOf } from './people';
import { callTooltip, pingClass, useConnectionPing } from './ping';
import { islandSleepy, islandStatus, islandWave, islandWaveMoves, mascotMoves, mascotSignal, outlineColor, REACTION_EMOJI, type Severity } from './statusRules';
import { useAfterglow, useMessageNotice, useQuiet, useWidth } from './useCallActivity';
import styles from './CallUi.module.css';

export interface StreamAnchor { userId: string; x: number; y: number; color: string; kind: 'screen' | 'camera' }

export interface IslandChannel { id: string; name: string; canJoinVoice?: boolean; isDirect?: boolean }

/** What happens in the channel's chat while the island shows it: my typing or recording there, its newest message. */
export interface IslandChatActivity {
  typing: boolean;
  recording: boolean;
  latestMessageId: string | null;
  latestAuthorId: string | null;
}

const NOTICE_MS = 1700;

export interface VoiceIslandProps {
  channel: IslandChannel | null;
  currentUser: User;
  users: readonly User[];
  engine: VoiceEngineApi;
  /** The channel's occupants while the member is not in its call. */
  occupants: readonly VoiceParticipant[];
  mayModerate: boolean;
  skipPing?: boolean;
  onJoin: () => void;
  onLeave: () => void;
  onOpenChannel?: (() => void) | undefined;
  onFocusStream: (userId: string) => void;
  onProfile: (userId: string) => void;
  onOpenRecordings?: (() => void) | undefined;
  onStreamAnchors?: ((anchors: StreamAnchor[]) => void) | undefined;
  chatActivity?: IslandChatActivity | undefined;
}

export function severityOf(engine: VoiceEngineApi): Severity {
  const s = engine.diagnostics.severity;
  return s === 'warn' || s === 'error' ? s : 'ok';
}

export function VoiceIsland(p: VoiceIslandProps) {
  const { t } = useTranslation();
  const { engine, currentUser: me } = p;
  const joined = engine.joined && engine.channelId === p.channel?.id;
  const joining = engine.joining && engine.channelId === p.channel?.id;
  const participants = joined ? engine.participants : p.occupants;
  const people = useMemo(() => peopleOf(participants, joined, me, p.users), [participants, joined, me, p.users]);
  const { screens, cameras } = liveSets(engine, me.id);
  const live = (id: string) => joined && (screens.has(id) || cameras.has(id));
  const someoneLive = people.some((x) => live(x.userId));
  const speaking = joined && engine.speakingUserIds.has(me.id);
  const othersSpeaking = joined && people.some((x) => !x.self && engine.speakingUserIds.has(x.userId));
  const active = speaking || othersSpeaking || someoneLive || joining;
  const quiet = useQuiet(active, `${p.channel?.id ?? ''}:${String(joined)}`);
  const chat = p.chatActivity;
  const notice = useMessageNotice(chat?.latestMessageId ?? null, !!chat?.latestAuthorId && chat.latestAuthorId !== me.id, NOTICE_MS);
  const chatTyping = !!chat?.typing;
  const chatRecording = !!chat?.recording;
  // Away from a call the island shows the chat: it dozes off when the chat has been still for a while.
  const chatQuiet = useQuiet(chatTyping || chatRecording || notice, `chat:${p.channel?.id ?? ''}`);
  const sleepy = islandSleepy({ people: people.length, joined, joinError: engine.joinError, quiet, deafened: engine.deafened, someoneLive }) || (!joined && !joining && !!chat && chatQuiet);
  const waking = useAfterglow(sleepy, 1900);
  const ping = useConnectionPing(!p.skipPing);
  const cls = ping.answered ? pingClass(ping.ms, ping.offline) : 'good';
  const severity = joined ? severityOf(engine) : 'ok';
  const signal = mascotSignal({
    joining, joined, joinError: joined || joining ? engine.joinError : '', severity, sleepy, someoneLive,
    deafened: joined && engine.deafened, muted: joined && engine.muted, hasMic: engine.hasMic, speaking, othersSpeaking,
    chatRecording, typing: chatTyping, notice,
  });
  const waveInput = { sleepy, ping: cls, speaking, othersSpeaking, chatRecording, live: someoneLive, typing: chatTyping, notice };
  const wave = islandWave(waveInput);
  const [statusKey, statusValues] = islandStatus({ joining, joinError: joining || joined ? '' : engine.channelId === p.channel?.id ? engine.joinError : '', joined, speaking, othersSpeaking, someoneLive, participantCount: people.length });

  const [zoneRef, width] = useWidth<HTMLDivElement>();
  const shown = islandAvatarCount(width, people.length);
  const [popover, setPopover] = useState<{ userId: string; anchor: HTMLElement } | null>(null);
  const [emojiOpen, setEmojiOpen] = useState(false);
  useEffect(() => setPopover(null), [p.channel?.id, joined]);

  // Anchors of the live avatars, so the collapsed stage can point at them.
  const avatarRefs = useRef(new Map<string, HTMLElement>());
  const onAnchors = p.onStreamAnchors;
  const anchorKey = people.filter((x) => live(x.userId)).map((x) => `${x.userId}:${screens.has(x.userId) ? 's' : 'c'}`).join(',');
  useLayoutEffect(() => {
    if (!onAnchors) return undefined;
    const report = () => {
      const anchors: StreamAnchor[] = [];
      for (const person of people.slice(0, shown)) {
        const el = avatarRefs.current.get(person.userId);
        if (!el || !live(person.userId)) continue;
        const r = el.getBoundingClientRect();
        anchors.push({ userId: person.userId, x: r.left + r.width / 2, y: r.top, color: outlineColor({ muted: engine.mutedUserIds.has(person.userId), deafened: engine.deafenedUserIds.has(person.userId), speaking: engine.speakingUserIds.has(person.userId) }), kind: screens.has(person.userId) ? 'screen' : 'camera' });
      }
      onAnchors(anchors);
    };
    report();
    window.addEventListener('resize', report);
    return () => window.removeEventListener('resize', report);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [onAnchors, anchorKey, shown, width]);
  useEffect(() => () => onAnchors?.([]), [onAnchors]);

  if (!p.channel) return null;
  const channel = p.channel;
  const style = { '--island-wave-speed': `${wave.speed}ms`, '--island-wave-strength': String(wave.strength) } as CSSProperties;
  const pingLabel = ping.answered ? `${ping.ms ?? '--'} ms` : '-- ms';
  const nameBlock = (
    <>
      <span className={styles.name}>{channel.name}</span>
      <span className={styles.status} data-region="island-status">{t(statusKey, statusValues ?? {})}</span>
    </>
  );
  const popPerson = popover ? people.find((x) => x.userId === popover.userId) : undefined;
  const recording = engine.recording;
  return (
    <section className={styles.island} style={style} aria-label={t('voiceArea.voiceControl')} data-region="voice-island" data-joined={joined} data-signal={signal} data-sleepy={sleepy} data-waking={waking}>
      <span className={styles.wave} aria-hidden="true" data-moving={islandWaveMoves(waveInput)} />
      <span key={mascotMoves(signal) ? `mascot:${signal}` : 'mascot'} className={styles.mascot} title={callTooltip(ping.ms, ping.offline, engine.diagnostics.link, t)} data-moving={mascotMoves(signal)}>
        <BrandCompanion signal={signal} size={46} compact steady showSignal={false} />
      </span>
      {joined && p.onOpenChannel ? (
        <button type="button" className={styles.infoButton} onClick={p.onOpenChannel} title={t('voiceArea.openChannel')} aria-label={t('voiceArea.openChannel')}>{nameBlock}</button>
      ) : (
        <div className={styles.info}>{nameBlock}</div>
      )}
      {!p.skipPing ? <span className={styles.ping} data-class={cls}>{pingLabel}</span> : null}
      <div ref={zoneRef} className={styles.avatars} role="group" aria-label={t('voiceArea.participants')}>
        {people.slice(0, shown).map((person) => {
          const muted = engine.mutedUserIds.has(person.userId) || (person.self && engine.muted);
          const deaf = engine.deafenedUserIds.has(person.userId) || (person.self && engine.deafened);
          const talking = joined && engine.speakingUserIds.has(person.userId);
          const outline = joined && (live(person.userId) || talking || muted || deaf) ? outlineColor({ muted, deafened: deaf, speaking: talking }) : 'transparent';
          const reaction = joined ? latestReaction(engine.reactions, person.userId) : null;
          return (
            <button
              key={person.userId}
              ref={(el) => { if (el) avatarRefs.current.set(person.userId, el); else avatarRefs.current.delete(person.userId); }}
              type="button"
              className={styles.avatar}
              style={{ '--outline': outline } as CSSProperties}
              data-user={person.userId}
              data-speaking={talking}
              data-muted={muted}
              data-deafened={deaf}
              data-live={live(person.userId)}
              title={t(live(person.userId) ? 'voiceArea.participantLiveActions' : 'voiceArea.participantActions', { name: person.name })}
              aria-label={t('voiceArea.participantVoiceSettings', { name: person.name })}
              onClick={(e) => { const anchor = e.currentTarget; setPopover((cur) => (cur?.userId === person.userId ? null : { userId: person.userId, anchor })); }}
            >
              <UserAvatar userId={person.userId} username={person.name} avatarUrl={person.avatarUrl ?? null} />
              {engine.forceMutedUserIds.has(person.userId) ? <span className={styles.badge} title={t('voiceModeration.mutedByModerator')}><IconMicOff size={10} /></span> : null}
              {engine.handRaisedUserIds.has(person.userId) ? <span className={styles.hand} title={t('voiceModeration.handRaised')}>✋</span> : null}
              {reaction ? <span key={reaction.id} className={styles.reaction} aria-hidden="true">{reaction.emoji}</span> : null}
            </button>
          );
        })}
        {people.length > shown ? <span className={styles.more}>+{people.length - shown}</span> : null}
      </div>
      <div className={styles.actions}>
        {!joined && channel.canJoinVoice !== false ? (
          <button type="button" className={styles.primary} disabled={joining} title={engine.joinError || t('voiceArea.joinChannel')} onClick={p.onJoin} data-action="join">
            {joining ? t('voiceArea.connecting') : t('voiceArea.join')}
          </button>
        ) : null}
        {joined ? (
          <>
            <button type="button" className={styles.round} aria-pressed={engine.muted} title={t(engine.muted ? 'voiceArea.micOn' : 'voiceArea.micOff')} aria-label={t(engine.muted ? 'voiceArea.micOn' : 'voiceArea.micOff')} onClick={() => void engine.toggleMute()} data-action="mute">
              {engine.muted ? <IconMicOff /> : <IconMic />}
            </button>
            <button type="button" className={styles.round} aria-pressed={engine.deafened} title={t(engine.deafened ? 'voiceArea.soundOn' : 'voiceArea.soundOff')} aria-label={t(engine.deafened ? 'voiceArea.soundOn' : 'voiceArea.soundOff')} onClick={engine.toggleDeafen} data-action="deafen">
              {engine.deafened ? <IconHeadphonesOff /> : <IconHeadphones />}
            </button>
            <button type="button" className={styles.round} aria-pressed={engine.handRaisedUserIds.has(me.id)} title={t(engine.handRaisedUserIds.has(me.id) ? 'voiceModeration.lowerHand' : 'voiceModeration.raiseHand')} aria-label={t(engine.handRaisedUserIds.has(me.id) ? 'voiceModeration.lowerHand' : 'voiceModeration.raiseHand')} onClick={engine.toggleHand}>✋</button>
            <span className={styles.reactWrap}>
              <button type="button" className={styles.round} title={t('voiceModeration.react')} aria-label={t('voiceModeration.react')} aria-expanded={emojiOpen} onClick={() => setEmojiOpen((o) => !o)}><IconSmile /></button>
              {emojiOpen ? (
                <span className={styles.emojiBar} role="toolbar" aria-label={t('voiceModeration.react')}>
                  {REACTION_EMOJI.map((emoji) => <button key={emoji} type="button" onClick={() => { engine.sendReaction(emoji); setEmojiOpen(false); }}>{emoji}</button>)}
                </span>
              ) : null}
            </span>
            {!channel.isDirect ? (
              recording ? (
                <button type="button" className={styles.round} title={t('voiceRecording.stop')} aria-label={t('voiceRecording.stop')} onClick={engine.stopRecording} data-action="record-stop" data-status={recording.status}><IconStop /></button>
              ) : (
                <button type="button" className={styles.round} title={t('voiceRecording.start')} aria-label={t('voiceRecording.start')} onClick={engine.startRecording} data-action="record"><IconRecordDot /></button>
              )
            ) : null}
            {!channel.isDirect && p.onOpenRecordings ? (
              <button type="button" className={styles.round} title={t('voiceRecording.library')} aria-label={t('voiceRecording.library')} onClick={p.onOpenRecordings} data-action="recordings">▣</button>
            ) : null}
            <button type="button" className={styles.danger} title={t('voiceArea.endCall')} aria-label={t('voiceArea.endCall')} onClick={p.onLeave} data-action="leave"><IconPhoneOff /></button>
          </>
        ) : null}
      </div>
      {popover && popPerson ? (
        <ParticipantPopover
          anchor={popover.anchor}
          userId={popPerson.userId}
          name={popPerson.name}
          avatarUrl={popPerson.avatarUrl}
          self={popPerson.self}
          live={live(popPerson.userId)}
          inCall={joined}
          volume={joined ? engine.userVolumes[popPerson.userId] ?? 100 : null}
          onVolume={joined ? (v) => engine.setUserVolume(popPerson.userId, v) : undefined}
          mayModerate={p.mayModerate}
          forceMuted={engine.forceMutedUserIds.has(popPerson.userId)}
          onProfile={() => { p.onProfile(popPerson.userId); setPopover(null); }}
          onOpenStream={() => { p.onFocusStream(popPerson.userId); setPopover(null); }}
          onModerate={(action: ModerationAction) => { engine.moderateParticipant(popPerson.userId, action); setPopover(null); }}
          onClose={() => setPopover(null)}
        />
      ) : null}
    </section>
  );
}
