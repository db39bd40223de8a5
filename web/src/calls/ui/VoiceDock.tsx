// The header of a voice channel's own view: the mascot and ping, the status, everyone in the
// channel, join or leave, and the connection diagnostics when something is off.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandCompanion } from '../../brand';
import { IconHeadphonesOff, IconMenu } from '../../brand/icons/Icons';
import { UserAvatar } from '../../core/media/UserAvatar';
import type { User } from '../../core/records/user';
import type { VoiceEngineApi, VoiceParticipant } from '../voice/types';
import { clampVolume, dockAvatarCount, toggledVolume, volumePopoverPosition } from './fitRules';
import { liveSets, peopleOf, type Person } from './people';
import { callTooltip, pingClass, useConnectionPing } from './ping';
import { dockAvatarTitle, dockSleepy, dockStatus, dockWave, dockWaveMoves, emptyChannelText, mascotMoves, mascotSignal, outlineColor, pingFill } from './statusRules';
import { useQuiet, useWidth } from './useCallActivity';
import { severityOf } from './VoiceIsland';
import styles from './CallUi.module.css';

export interface VoiceDockProps {
  channel: { id: string; name: string; canJoinVoice?: boolean };
  currentUser: User;
  users: readonly User[];
  engine: VoiceEngineApi;
  occupants: readonly VoiceParticipant[];
  onJoin: () => void;
  onLeave: () => void;
  onMenu?: (() => void) | undefined;
  onFocusStream?: ((userId: string) => void) | undefined;
  onLiveAvatarX?: ((x: number | null) => void) | undefined;
}

function VolumePopover({ person, anchor, volume, onVolume, onClose }: { person: Person; anchor: HTMLElement; volume: number; onVolume: (v: number) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  const lastAudible = useRef<number | null>(volume > 0 ? volume : null);
  if (volume > 0) lastAudible.current = volume;
  const [pos, setPos] = useState({ left: 0, top: 0 });
  useLayoutEffect(() => {
    const place = () => {
      const r = anchor.getBoundingClientRect();
      setPos(volumePopoverPosition({ left: r.left, top: r.top, width: r.width, height: r.height }, { width: window.innerWidth, height: window.innerHeight }));
    };
    place();
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [anchor]);
  useEffect(() => {
    const down = (e: MouseEvent) => { if (ref.current && !ref.current.contains(e.target as Node) && !anchor.contains(e.target as Node)) onClose(); };
    const key = (e: KeyboardEvent) => { if (e.key === 'Escape') onClose(); };
    document.addEventListener('mousedown', down);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('mousedown', down);
      document.removeEventListener('keydown', key);
    };
  }, [anchor, onClose]);
  const style = { left: pos.left, top: pos.top, width: 224, '--volume-fill': String(volume / 200) } as CSSProperties;
  return (
    <div ref={ref} className={styles.popover} style={style} role="dialog" aria-label={t('voiceArea.volumeDot', { name: person.name })} data-region="volume-popover" data-state={volume === 0 ? 'muted' : volume > 100 ? 'boost' : 'normal'}>
      <div className={styles.popHead}>
        <span className={styles.popAvatar}><UserAvatar userId={person.userId} username={person.name} avatarUrl={person.avatarUrl ?? null} /></span>
        <span className={styles.name} style={{ flex: 1 }}>{person.name}</span>
        <strong>{volume === 0 ? t('voiceArea.off') : `${volume}%`}</strong>
      </div>
      <div className={styles.popRow}>
        <button type="button" className={styles.small} onClick={() => onVolume(toggledVolume(volume, lastAudible.current))}>{t(volume === 0 ? 'voiceArea.unmute' : 'voiceArea.mute')}</button>
        <input type="range" min={0} max={200} step={5} value={volume} aria-label={t('voiceArea.volumeName', { name: person.name })} onChange={(e) => onVolume(clampVolume(Number(e.target.value)))} />
      </div>
    </div>
  );
}

export function VoiceDock(p: VoiceDockProps) {
  const { t } = useTranslation();
  const { engine, currentUser: me, channel } = p;
  const joined = engine.joined && engine.channelId === channel.id;
  const joining = engine.joining && engine.channelId === channel.id;
  const participants = joined ? engine.participants : p.occupants;
  const people = useMemo(() => peopleOf(participants, joined, me, p.users), [participants, joined, me, p.users]);
  const { screens, cameras } = liveSets(engine, me.id);
  const live = (id: string) => joined && (screens.has(id) || cameras.has(id));
  const someoneLive = people.some((x) => live(x.userId));
  const speaking = joined && engine.speakingUserIds.has(me.id);
  const othersSpeaking = joined && people.some((x) => !x.self && engine.speakingUserIds.has(x.userId));
  const quiet = useQuiet(speaking || othersSpeaking || someoneLive || joining, `${channel.id}:${String(joined)}`);
  const sleepy = dockSleepy({ people: people.length, joined, quiet, deafened: engine.deafened, someoneLive, speaking });
  const ping = useConnectionPing(true);
  const cls = ping.answered ? pingClass(ping.ms, ping.offline) : 'offline';
  const severity = joined ? severityOf(engine) : 'ok';
  const signal = mascotSignal({ joining, joined, joinError: joined || joining ? engine.joinError : '', severity, sleepy, someoneLive, deafened: joined && engine.deafened, muted: joined && engine.muted, hasMic: engine.hasMic, speaking, othersSpeaking });
  const waveInput = { sleepy, ping: cls, speaking, othersSpeaking, live: someoneLive };
  const wave = dockWave(waveInput);
  const canJoin = channel.canJoinVoice !== false;
  const othersLive = people.filter((x) => !x.self && live(x.userId)).length;
  const [statusKey, statusValues] = people.length === 0 && !joined
    ? [emptyChannelText(joining)]
    : dockStatus({ joining, joined, canJoin, speaking, othersSpeaking, ownScreen: !!engine.localScreenStream, ownCamera: !!engine.localCameraStream, othersLive, quiet, alone: people.length <= 1, deafened: engine.deafened });

  const [zoneRef, width] = useWidth<HTMLDivElement>();
  const shown = dockAvatarCount(width, people.length);
  const [volumeFor, setVolumeFor] = useState<{ userId: string; anchor: HTMLElement } | null>(null);
  const dockRef = useRef<HTMLElement>(null);
  const avatarRefs = useRef(new Map<string, HTMLElement>());
  const firstLive = people.slice(0, shown).find((x) => live(x.userId))?.userId ?? null;
  const onX = p.onLiveAvatarX;
  useLayoutEffect(() => {
    if (!onX) return;
    const el = firstLive ? avatarRefs.current.get(firstLive) : null;
    const dock = dockRef.current;
    if (!el || !dock) return onX(null);
    const a = el.getBoundingClientRect();
    onX(a.left + a.width / 2 - dock.getBoundingClientRect().left);
  }, [onX, firstLive, width, shown]);

  const diagnostics = engine.diagnostics;
  const summary = typeof diagnostics.summary === 'string' ? diagnostics.summary : '';
  const recommendations = Array.isArray(diagnostics.recommendations) ? (diagnostics.recommendations as unknown[]).filter((x): x is string => typeof x === 'string') : [];
  const showDiag = joining || (joined && (!!engine.joinError || severity !== 'ok'));
  const style = { '--voice-wave-speed': `${wave.speed}ms`, '--voice-wave-strength': String(wave.strength), '--voice-ping-fill': `${pingFill(ping.answered && !ping.offline ? ping.ms : null)}%` } as CSSProperties;
  const volumePerson = volumeFor ? people.find((x) => x.userId === volumeFor.userId) : undefined;

  return (
    <>
      <header ref={dockRef} className={styles.dock} style={style} data-region="voice-dock" data-joined={joined} data-signal={signal}>
        <span className={styles.wave} aria-hidden="true" data-moving={dockWaveMoves(waveInput)} />
        {p.onMenu ? <button type="button" className={styles.round} title={t('chatArea.channels')} aria-label={t('chatArea.channels')} onClick={p.onMenu}><IconMenu /></button> : null}
        <span key={mascotMoves(signal) ? `mascot:${signal}` : 'mascot'} className={styles.mascot} title={callTooltip(ping.ms, ping.offline, engine.diagnostics.link, t)} data-moving={mascotMoves(signal)}>
          <BrandCompanion signal={signal} size={74} compact steady showSignal={false} />
        </span>
        <div className={styles.info}>
          <h1 className={styles.dockTitle}>{channel.name}</h1>
          <span className={styles.status} data-region="dock-status">{t(statusKey, statusValues ?? {})}</span>
          <span className={styles.popRow}>
            <span className={styles.pingBar} aria-hidden="true"><span /></span>
            <span className={styles.ping} data-class={cls}>{ping.answered && ping.ms !== null && !ping.offline ? `${ping.ms} ms` : '-- ms'}</span>
          </span>
        </div>
        <div ref={zoneRef} className={styles.avatars} role="group" aria-label={t('voiceArea.participants')}>
          {people.slice(0, shown).map((person) => {
            const muted = engine.mutedUserIds.has(person.userId) || (person.self && joined && engine.muted);
            const deaf = engine.deafenedUserIds.has(person.userId) || (person.self && joined && engine.deafened);
            const talking = joined && engine.speakingUserIds.has(person.userId);
            const isLive = live(person.userId);
            const outline = joined && (isLive || talking || muted || deaf) ? outlineColor({ muted, deafened: deaf, speaking: talking }) : 'transparent';
            const title = dockAvatarTitle({ name: person.name, self: person.self, screen: joined && screens.has(person.userId), camera: joined && cameras.has(person.userId), micOff: muted, deafened: deaf, canFocus: !!p.onFocusStream }, (k) => t(k));
            return (
              <button
                key={person.userId}
                ref={(el) => { if (el) avatarRefs.current.set(person.userId, el); else avatarRefs.current.delete(person.userId); }}
                type="button"
                className={styles.dockAvatar}
                style={{ '--outline': outline } as CSSProperties}
                title={title}
                aria-label={title}
                data-user={person.userId}
                data-speaking={talking}
                data-muted={muted}
                data-deafened={deaf}
                onClick={(e) => {
                  if (isLive && p.onFocusStream) p.onFocusStream(person.userId);
                  else if (!person.self && joined) { const anchor = e.currentTarget; setVolumeFor((cur) => (cur?.userId === person.userId ? null : { userId: person.userId, anchor })); }
                }}
              >
                <UserAvatar userId={person.userId} username={person.name} avatarUrl={person.avatarUrl ?? null} />
                {deaf ? <span className={styles.badge} title={t('voiceArea.deafenedTitle')}><IconHeadphonesOff size={10} /></span> : null}
              </button>
            );
          })}
          {people.length > shown ? <span className={styles.more} title={t('voiceArea.more', { count: people.length - shown })}>+{people.length - shown}</span> : null}
        </div>
        <div className={styles.actions}>
          {joined ? (
            <button type="button" className={styles.danger} style={{ width: 'auto', padding: '0 14px', borderRadius: 999 }} title={t('voiceArea.leaveChannel')} onClick={p.onLeave} data-action="dock-leave">{t('voiceArea.exit')}</button>
          ) : (
            <button type="button" className={styles.primary} disabled={joining || !canJoin} onClick={p.onJoin} data-action="dock-join">
              {!canJoin ? t('voiceArea.noAccess') : joining ? t('voiceArea.connecting') : t('voiceArea.join')}
            </button>
          )}
        </div>
      </header>
      {!joined && !joining && engine.joinError ? <p className={styles.joinError} role="alert">{engine.joinError}</p> : null}
      {showDiag ? (
        <section className={styles.diag} data-region="voice-diagnostics">
          <div className={styles.popRow} style={{ justifyContent: 'space-between' }}>
            <span className={styles.hint}>{t(joining ? 'voiceArea.checkingConn' : 'voiceArea.voice')}</span>
            <span data-severity={severity}>{t(severity === 'ok' ? 'voiceArea.ok' : severity === 'warn' ? 'voiceArea.warn' : 'voiceArea.error')}</span>
          </div>
          {summary ? <p className={styles.dialogText}>{summary}</p> : null}
          {joining || severity === 'warn' ? <progress aria-label={t('voiceArea.checkingConn')} /> : null}
          {recommendations.length ? <ul className={styles.steps}>{recommendations.map((r, i) => <li key={i}>{r}</li>)}</ul> : null}
        </section>
      ) : null}
      {volumeFor && volumePerson ? (
        <VolumePopover person={volumePerson} anchor={volumeFor.anchor} volume={engine.userVolumes[volumePerson.userId] ?? 100} onVolume={(v) => engine.setUserVolume(volumePerson.userId, v)} onClose={() => setVolumeFor(null)} />
      ) : null}
    </>
  );
}
