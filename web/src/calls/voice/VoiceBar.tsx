// The smallest way to stay in control of a call: where the member is, mute, sound off and leave.
// The full call controls replace it.

import { useTranslation } from 'react-i18next';
import { IconCamera, IconCameraOff, IconHeadphones, IconHeadphonesOff, IconMic, IconMicOff, IconPhoneOff, IconScreen, IconScreenOff } from '../../brand/icons/Icons';
import { useVoice } from './VoiceContext';
import styles from './VoiceBar.module.css';

export function VoiceBar({ channelName, onLeave }: { channelName: string; onLeave: () => void }) {
  const { t } = useTranslation();
  const voice = useVoice();
  if (!voice.joined && !voice.joining && !voice.joinError) return null;
  const state = voice.joining ? 'joining' : voice.joined ? 'joined' : 'error';
  return (
    <section className={styles.bar} data-region="voice-bar" data-state={state} data-muted={voice.muted} data-deafened={voice.deafened} aria-label={t('voiceArea.voiceControl')}>
      {voice.joined || voice.joining ? (
        <div className={styles.status}>
          <strong>{t('voiceArea.inVoice')}</strong>
          <span data-region="voice-bar-channel">{channelName}</span>
        </div>
      ) : null}
      {voice.joinError ? <p className={styles.error} role="alert" data-region="voice-join-error">{voice.joinError}</p> : null}
      {voice.joined || voice.joining ? (
        <div className={styles.buttons}>
          <button type="button" className={styles.button} aria-pressed={voice.muted} data-action="voice-mute" onClick={() => void voice.toggleMute()}
            title={voice.muted ? t('serverSidebar.micOn') : t('serverSidebar.micOff')} aria-label={voice.muted ? t('serverSidebar.micOn') : t('serverSidebar.micOff')}>
            {voice.muted ? <IconMicOff size={16} /> : <IconMic size={16} />}
          </button>
          <button type="button" className={styles.button} aria-pressed={voice.deafened} data-action="voice-deafen" onClick={() => voice.toggleDeafen()}
            title={voice.deafened ? t('serverSidebar.deafenOff') : t('serverSidebar.deafenOn')} aria-label={voice.deafened ? t('serverSidebar.deafenOff') : t('serverSidebar.deafenOn')}>
            {voice.deafened ? <IconHeadphonesOff size={16} /> : <IconHeadphones size={16} />}
          </button>
          {voice.toggleCamera ? (
            <button type="button" className={styles.button} aria-pressed={voice.cameraOn ?? false} data-action="voice-camera" onClick={() => void voice.toggleCamera?.()}
              title={t(voice.cameraOn ? 'voiceArea.cameraOff' : 'voiceArea.cameraOn')} aria-label={t(voice.cameraOn ? 'voiceArea.cameraOff' : 'voiceArea.cameraOn')}>
              {voice.cameraOn ? <IconCamera size={16} /> : <IconCameraOff size={16} />}
            </button>
          ) : null}
          {voice.toggleScreenShare ? (
            <button type="button" className={styles.button} aria-pressed={voice.screenSharing ?? false} data-action="voice-screen" onClick={() => voice.toggleScreenShare?.()}
              title={t(voice.screenSharing ? 'screenShare.stopSharing' : 'voiceArea.screenShareStart')} aria-label={t(voice.screenSharing ? 'screenShare.stopSharing' : 'voiceArea.screenShareStart')}>
              {voice.screenSharing ? <IconScreen size={16} /> : <IconScreenOff size={16} />}
            </button>
          ) : null}
          <button type="button" className={`${styles.button} ${styles.leave}`} data-action="voice-leave" onClick={onLeave}
            title={t('homeMessenger.leaveVoice')} aria-label={t('homeMessenger.leaveVoice')}>
            <IconPhoneOff size={16} />
          </button>
        </div>
      ) : null}
    </section>
  );
}
