// The signed-in member at the bottom of the sidebar: their own call toggles and the avatar that
// opens the account menu (status, settings, sign-out). Leaving a call stays on the call island;
// this panel only changes what the member sends and hears.

import { memo, useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { IconCamera, IconCameraOff, IconHeadphones, IconHeadphonesOff, IconMic, IconMicOff, IconScreen, IconScreenOff } from '../../brand/icons/Icons';
import { useAudioInputs } from '../../calls/audio/useAudioInputs';
import { useVoice } from '../../calls/voice/VoiceContext';
import { UserAvatar } from '../../core/media';
import type { User } from '../../core/records/user';
import type { StatusChoice } from '../shell/handlers';
import { AccountMenu } from './AccountMenu';
import styles from './AppLayout.module.css';

export interface UserPanelProps {
  user: User;
  /** A status from the list (custom status cleared), or the custom status with the current status. */
  onSelectStatus: (status: StatusChoice, customStatus?: string) => Promise<boolean> | void;
  onLogout: () => void;
  onOpenSettings?: () => void;
  onOpenAdmin?: () => void;
  /** The selected server, when it has an owner: its owner may delete it, anyone else may leave it. */
  currentServer?: { name: string; owned: boolean } | null;
  onLeaveOrDeleteServer?: () => void;
}

/** Whether the device offers any microphone; unknown (no device list) counts as yes. */
function useMicrophonePresent(): boolean {
  const inputs = useAudioInputs();
  return inputs === null || inputs.length > 0;
}

function VoiceToggles() {
  const { t } = useTranslation();
  const voice = useVoice();
  const microphone = useMicrophonePresent();
  const inCall = voice.joined || voice.joining;
  const state = voice.joining ? 'joining' : voice.joined ? 'joined' : 'idle';
  const micLabel = t(voice.muted ? 'serverSidebar.micOn' : 'serverSidebar.micOff');
  const soundLabel = t(voice.deafened ? 'serverSidebar.deafenOff' : 'serverSidebar.deafenOn');
  const cameraLabel = t(voice.cameraOn ? 'serverSidebar.cameraOff' : 'serverSidebar.cameraOn');
  const screenLabel = t(voice.screenSharing ? 'serverSidebar.stopScreen' : 'serverSidebar.shareScreen');
  return (
    <div className={styles.voiceControls} role="group" aria-label={t('voiceArea.voiceControl')} data-region="voice-controls" data-state={state} data-muted={voice.muted} data-deafened={voice.deafened}>
      {inCall && voice.toggleScreenShare ? (
        <button type="button" className={styles.voiceToggle} aria-pressed={voice.screenSharing ?? false} data-action="voice-screen" data-sends onClick={() => voice.toggleScreenShare?.()} title={screenLabel} aria-label={screenLabel}>
          {voice.screenSharing ? <IconScreen size={16} /> : <IconScreenOff size={16} />}
        </button>
      ) : null}
      {inCall && voice.toggleCamera ? (
        <button type="button" className={styles.voiceToggle} aria-pressed={voice.cameraOn ?? false} data-action="voice-camera" data-sends onClick={() => void voice.toggleCamera?.()} title={cameraLabel} aria-label={cameraLabel}>
          {voice.cameraOn ? <IconCamera size={16} /> : <IconCameraOff size={16} />}
        </button>
      ) : null}
      <button type="button" className={styles.voiceToggle} aria-pressed={voice.muted} data-action="voice-mute" disabled={!microphone} onClick={() => void voice.toggleMute()} title={micLabel} aria-label={micLabel}>
        {voice.muted || !microphone ? <IconMicOff size={16} /> : <IconMic size={16} />}
      </button>
      <button type="button" className={styles.voiceToggle} aria-pressed={voice.deafened} data-action="voice-deafen" onClick={() => voice.toggleDeafen()} title={soundLabel} aria-label={soundLabel}>
        {voice.deafened ? <IconHeadphonesOff size={16} /> : <IconHeadphones size={16} />}
      </button>
    </div>
  );
}

export const UserPanel = memo(function UserPanel({ user, onSelectStatus, onLogout, onOpenSettings, onOpenAdmin, currentServer, onLeaveOrDeleteServer }: UserPanelProps) {
  const { t } = useTranslation();
  const [menuOpen, setMenuOpen] = useState(false);
  const avatar = useRef<HTMLButtonElement>(null);
  const close = useCallback(() => setMenuOpen(false), []);
  const status = user.status || 'online';
  return (
    <div className={styles.userPanel} data-region="user-panel">
      <VoiceToggles />
      <button
        ref={avatar}
        type="button"
        className={styles.userButton}
        onClick={() => setMenuOpen((open) => !open)}
        aria-expanded={menuOpen}
        aria-haspopup="menu"
        aria-label={t('serverSidebar.profileSettings')}
        title={t('serverSidebar.profileSettings')}
      >
        <span className={styles.avatarWrap}>
          <UserAvatar userId={user.id} username={user.username} avatarUrl={user.avatarUrl ?? null} color={user.avatarColor} className={styles.avatar} />
          <span className={`${styles.dot} ${styles[`dot_${status}`] ?? ''}`} data-status={status} />
        </span>
        <span className={styles.userText}>
          <strong className={styles.userName}>{user.nickname || user.username}</strong>
          <span className={styles.userStatus}>{user.customStatus || t(`status.${status}`)}</span>
        </span>
      </button>
      {onOpenSettings ? <button type="button" className={styles.logout} onClick={onOpenSettings} aria-label={t('serverSidebar.settings')} title={t('serverSidebar.settings')} data-action="open-settings">⚙</button> : null}
      {menuOpen ? (
        <AccountMenu
          user={user}
          trigger={avatar}
          onClose={close}
          onSetStatus={onSelectStatus}
          onLogout={onLogout}
          onOpenSettings={onOpenSettings}
          onOpenAdmin={onOpenAdmin}
          currentServer={currentServer}
          onLeaveOrDeleteServer={onLeaveOrDeleteServer}
        />
      ) : null}
    </div>
  );
});
