// A direct call in progress: who, how it goes, and its buttons.

import type { KeyboardEvent, MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { BrandMascot } from '../../brand';
import { IconCamera, IconCameraOff, IconHeadphones, IconHeadphonesOff, IconMic, IconMicOff, IconPhoneOff } from '../../brand/icons/Icons';
import { UserAvatar } from '../../core/media/UserAvatar';
import type { User } from '../../core/records/user';
import { knownLinkQuality } from '../quality/texts';
import type { VoiceDiagnostics } from '../voice/types';
import { displayName } from './people';
import styles from './CallUi.module.css';

export interface DmCallBarProps {
  currentUser: User;
  otherUser: User;
  joining: boolean;
  otherJoined: boolean;
  muted: boolean;
  deafened: boolean;
  cameraOn: boolean;
  diagnostics: VoiceDiagnostics;
  placement: 'chat' | 'global';
  homeMode?: boolean;
  onToggleMute: () => void;
  onToggleDeafen: () => void;
  onToggleCamera?: (() => void) | undefined;
  onEnd: () => void;
  onOpenCall?: (() => void) | undefined;
  onProfile?: ((userId: string) => void) | undefined;
}

export function DmCallBar(p: DmCallBarProps) {
  const { t } = useTranslation();
  const status = p.joining ? t('dm.connecting') : p.otherJoined ? t('dm.inCall') : t('dm.calling');
  const grade = p.otherJoined ? knownLinkQuality(p.diagnostics) : null;
  const stop = (e: MouseEvent) => e.stopPropagation();
  const open = p.onOpenCall;
  const asButton = open ? { role: 'button', tabIndex: 0, onClick: open, onKeyDown: (e: KeyboardEvent) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); open(); } } } : {};
  return (
    <section className={styles.callBar} data-region="dm-call-bar" data-placement={p.placement} data-state={p.joining ? 'connecting' : p.otherJoined ? 'in-call' : 'calling'} aria-label={status} {...asButton}>
      <BrandMascot mood={p.joining ? 'listen' : p.otherJoined ? 'speak' : 'hello'} size={32} />
      <div className={styles.info}>
        <span className={styles.name}>{displayName(p.otherUser, p.otherUser.id)}</span>
        <span className={styles.status}>{status}</span>
      </div>
      {grade ? (
        <span className={styles.more} title={t('voiceArea.qualityShort', { quality: t(`voiceArea.quality_${grade}`) })}>{t(`voiceArea.quality_${grade}`)}</span>
      ) : null}
      {p.otherJoined ? (
        <span className={styles.avatars} style={{ flex: 'none' }}>
          {[p.currentUser, p.otherUser].map((u) => (
            <button key={u.id} type="button" className={styles.avatar} onClick={(e) => { stop(e); p.onProfile?.(u.id); }} aria-label={displayName(u, u.id)}>
              <UserAvatar userId={u.id} username={displayName(u, u.id)} avatarUrl={u.avatarUrl ?? null} />
            </button>
          ))}
        </span>
      ) : null}
      <div className={styles.actions} onClick={stop}>
        <button type="button" className={styles.round} aria-pressed={p.muted} disabled={p.joining} aria-label={t(p.muted ? 'dm.micOffShort' : 'dm.micOnShort')} title={t(p.muted ? 'dm.micOffShort' : 'dm.micOnShort')} onClick={p.onToggleMute} data-action="mute">
          {p.muted ? <IconMicOff /> : <IconMic />}
        </button>
        <button type="button" className={styles.round} aria-pressed={p.deafened} aria-label={t(p.deafened ? 'serverSidebar.deafenOff' : 'serverSidebar.deafenOn')} title={t(p.deafened ? 'serverSidebar.deafenOff' : 'serverSidebar.deafenOn')} onClick={p.onToggleDeafen} data-action="deafen">
          {p.deafened ? <IconHeadphonesOff /> : <IconHeadphones />}
        </button>
        {p.onToggleCamera ? (
          <button type="button" className={styles.round} aria-pressed={p.cameraOn} aria-label={t(p.cameraOn ? 'dm.cameraOff' : 'dm.cameraOn')} title={t(p.cameraOn ? 'dm.cameraOff' : 'dm.cameraOn')} onClick={p.onToggleCamera} data-action="camera">
            {p.cameraOn ? <IconCamera /> : <IconCameraOff />}
          </button>
        ) : null}
        <button type="button" className={styles.danger} aria-label={t('dm.endCall')} title={t('dm.endCall')} onClick={p.onEnd} data-action="end"><IconPhoneOff /></button>
      </div>
    </section>
  );
}
