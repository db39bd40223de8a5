// The signed-in member at the bottom of the sidebar: their own call toggles, status picker and
// sign-out. Leaving a call stays on the call island; this panel only changes what the member sends
// and hears.

import { memo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { IconCamera, IconCameraOff, IconHeadphones, IconHeadphonesOff, IconMic, IconMicOff, IconScreen, IconScreenOff } from '../../brand/icons/Icons';
import { useAudioInputs } from '../../calls/audio/useAudioInputs';
import { useVoice } from '../../calls/voice/VoiceContext';
import { UserAvatar } from '../../core/media';
import type { User } from '../../core/records/user';
import type { StatusChoice } from '../shell/handlers';
import styles from './AppLayout.module.css';

const CHOICES: StatusChoice[] = ['online', 'idle', 'dnd', 'invisible'];

export interface UserPanelProps {
  user: User;
  onSelectStatus: (status: StatusChoice) => void;
  onLogout: () => void;
  onOpenSettings?: () => void;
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

export const UserPanel = memo(function UserPanel({ user, onSelectStatus, onLogout, onOpenSettings, currentServer, onLeaveOrDeleteServer }: UserPanelProps) {
  const { t } = useTranslation();
  const [picker, setPicker] = useState(false);
  const status = user.status || 'online';
  return (
    <div className={styles.userPanel} data-region="user-panel">
      <VoiceToggles />
      <button type="button" className={styles.userButton} onClick={() => setPicker((open) => !open)} aria-expanded={picker} aria-label={t('homeMessenger.statusPickerTitle')}>
        <span className={styles.avatarWrap}>
          <UserAvatar userId={user.id} username={user.username} avatarUrl={user.avatarUrl ?? null} color={user.avatarColor} className={styles.avatar} />
          <span className={`${styles.dot} ${styles[`dot_${status}`] ?? ''}`} data-status={status} />
        </span>
        <span className={styles.userText}>
          <strong className={styles.userName}>{user.nickname || user.username}</strong>
          <span className={styles.userStatus}>{t(`status.${status}`)}</span>
        </span>
      </button>
      {onOpenSettings ? <button type="button" className={styles.logout} onClick={onOpenSettings} aria-label={t('serverSidebar.settings')} title={t('serverSidebar.settings')} data-action="open-settings">⚙</button> : null}
      <button type="button" className={styles.logout} onClick={onLogout}>{t('common.logout')}</button>
      {picker ? (
        <ul className={styles.statusMenu} role="menu" aria-label={t('homeMessenger.statusPickerTitle')}>
          {CHOICES.map((choice) => (
            <li key={choice}>
              <button
                type="button"
                role="menuitemradio"
                aria-checked={choice === status}
                className={styles.statusItem}
                data-choice={choice}
                onClick={() => {
                  setPicker(false);
                  onSelectStatus(choice);
                }}
              >
                <span className={`${styles.dot} ${styles[`dot_${choice}`] ?? ''}`} />
                {t(`homeMessenger.statusPicker.${choice}`)}
              </button>
            </li>
          ))}
          {currentServer && onLeaveOrDeleteServer ? (
            <li>
              <button
                type="button"
                role="menuitem"
                className={styles.statusItem}
                data-action={currentServer.owned ? 'delete-server' : 'leave-server'}
                onClick={() => {
                  setPicker(false);
                  onLeaveOrDeleteServer();
                }}
              >
                {t(currentServer.owned ? 'serverSidebar.deleteCurrentServer' : 'serverSidebar.leaveCurrentServer')}
              </button>
            </li>
          ) : null}
        </ul>
      ) : null}
    </div>
  );
});
