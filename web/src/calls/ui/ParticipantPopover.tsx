// The island's popover for one participant: who they are, their playback volume, and what a
// moderator may do to them.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { UserAvatar } from '../../core/media/UserAvatar';
import type { ModerationAction } from '../voice/types';
import { clampVolume, participantPopoverPosition } from './fitRules';
import styles from './CallUi.module.css';

export interface ParticipantPopoverProps {
  anchor: HTMLElement;
  userId: string;
  name: string;
  avatarUrl?: string | undefined;
  self: boolean;
  live: boolean;
  inCall: boolean;
  volume: number | null;
  onVolume?: ((value: number) => void) | undefined;
  mayModerate: boolean;
  forceMuted: boolean;
  onProfile: () => void;
  onOpenStream: () => void;
  onModerate: (action: ModerationAction) => void;
  onClose: () => void;
}

export function ParticipantPopover(p: ParticipantPopoverProps) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: 0, top: 0 });
  useLayoutEffect(() => {
    const place = () => {
      const r = p.anchor.getBoundingClientRect();
      setPos(participantPopoverPosition({ left: r.left, top: r.top, width: r.width, height: r.height }, { width: window.innerWidth, height: window.innerHeight }));
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [p.anchor]);
  useEffect(() => {
    const down = (e: PointerEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node) && !p.anchor.contains(e.target as Node)) p.onClose();
    };
    const key = (e: KeyboardEvent) => { if (e.key === 'Escape') p.onClose(); };
    document.addEventListener('pointerdown', down);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('pointerdown', down);
      document.removeEventListener('keydown', key);
    };
  }, [p]);
  const volume = p.volume ?? 100;
  const set = (v: number) => p.onVolume?.(clampVolume(v));
  // Placed against the window: inside the island, whose transform makes it the box of anything
  // fixed within it, the popover would land beside the island instead of beside its avatar.
  return createPortal(
    <div ref={ref} className={styles.popover} style={{ left: pos.left, top: pos.top, width: 252 }} role="dialog" aria-label={t('voiceArea.userSettings', { name: p.name })} data-region="participant-popover">
      <div className={styles.popHead}>
        <span className={styles.popAvatar}><UserAvatar userId={p.userId} username={p.name} avatarUrl={p.avatarUrl ?? null} /></span>
        <div className={styles.info}>
          <span className={styles.name}>{p.name}</span>
          <span className={styles.status}>{p.self ? t('voiceArea.self') : p.live ? t('voiceArea.liveNow') : t('voiceArea.inVoice')}</span>
        </div>
      </div>
      {!p.self && p.onVolume && p.volume !== null ? (
        <>
          <div className={styles.popRow}><span className={styles.hint}>{t('voiceArea.volume')}</span><strong>{volume}%</strong></div>
          <div className={styles.popRow}>
            <input type="range" min={0} max={200} step={5} value={volume} aria-label={t('voiceArea.volumeName', { name: p.name })} onChange={(e) => set(Number(e.target.value))} />
          </div>
          <div className={styles.popRow}>
            <button type="button" className={styles.small} onClick={() => set(volume - 10)}>-10</button>
            <button type="button" className={styles.small} onClick={() => set(100)}>100</button>
            <button type="button" className={styles.small} onClick={() => set(volume + 10)}>+10</button>
          </div>
        </>
      ) : (
        <p className={styles.hint}>{t(p.self ? 'voiceArea.selfVolumeHint' : 'voiceArea.volumeUnavailable')}</p>
      )}
      <div className={styles.popRow}>
        <button type="button" className={styles.small} onClick={p.onProfile}>{t('voiceArea.profile')}</button>
        {p.live ? <button type="button" className={styles.small} onClick={p.onOpenStream}>{t('voiceArea.openStream')}</button> : null}
      </div>
      {p.mayModerate && !p.self && p.inCall ? (
        <div className={styles.popRow}>
          <button type="button" className={styles.small} onClick={() => p.onModerate(p.forceMuted ? 'unmute' : 'mute')}>{t(p.forceMuted ? 'voiceModeration.unmute' : 'voiceModeration.mute')}</button>
          <button type="button" className={styles.small} onClick={() => p.onModerate('disconnect')}>{t('voiceModeration.disconnect')}</button>
        </div>
      ) : null}
    </div>,
    document.body,
  );
}
