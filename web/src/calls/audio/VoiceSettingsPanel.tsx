// The voice part of the member's settings: microphone, its volume and noise suppression,
// push-to-talk and its key, and the client's sounds. Every change is stored at once.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { requestPermissionDoctor } from '../../notifications/doctor/doctorRules';
import { useVoiceSettings } from './settings';
import { useAudioInputs } from './useAudioInputs';
import styles from './VoiceSettingsPanel.module.css';

/** The microphones a member can pick: the system's default is the list's own first choice. */
function useMicrophones(): MediaDeviceInfo[] {
  return (useAudioInputs() ?? []).filter((d) => d.deviceId && d.deviceId !== 'default');
}

export function VoiceSettingsPanel() {
  const { t } = useTranslation();
  const [settings, update] = useVoiceSettings();
  const microphones = useMicrophones();
  const [listening, setListening] = useState(false);

  useEffect(() => {
    if (!listening) return;
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (event.code) update({ pushToTalkKey: event.code });
      setListening(false);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [listening, update]);

  return (
    <div data-region="voice-settings">
      <label className={styles.row}>
        {t('settings.micLabel')}
        <select value={settings.micDeviceId} onChange={(e) => update({ micDeviceId: e.target.value })} data-setting="micDeviceId">
          <option value="">{t('settings.micDefault')}</option>
          {microphones.map((d, i) => <option key={d.deviceId} value={d.deviceId}>{d.label || `${t('settings.micLabel')} ${i + 1}`}</option>)}
        </select>
        <span className={styles.hint}>{t('settings.applyNextJoin')}</span>
      </label>
      <label className={styles.row}>
        {t('settings.micVolume')}: {settings.micVolume}%
        <input type="range" min={0} max={150} step={5} value={settings.micVolume} onChange={(e) => update({ micVolume: Number(e.target.value) })} data-setting="micVolume" />
      </label>
      <label className={styles.check}>
        <input type="checkbox" checked={settings.noiseSuppression} onChange={(e) => update({ noiseSuppression: e.target.checked })} data-setting="noiseSuppression" />
        <span>{t('settings.noiseSup')} <span className={styles.hint}>{t('settings.noiseSupHint')}</span></span>
      </label>
      <label className={styles.check}>
        <input type="checkbox" checked={settings.pushToTalk} onChange={(e) => update({ pushToTalk: e.target.checked })} data-setting="pushToTalk" />
        <span>{t('settings.ptt')} <span className={styles.hint}>{t('settings.pttHint')}</span></span>
      </label>
      {settings.pushToTalk ? (
        <div className={styles.check}>
          {t('settings.pttKey')}
          <button type="button" className={styles.button} onClick={() => setListening(true)} data-setting="pushToTalkKey" data-key={settings.pushToTalkKey}>
            {listening ? t('settings.pttListening') : settings.pushToTalkKey}
          </button>
        </div>
      ) : null}
      <h3>{t('settings.sounds')}</h3>
      <label className={styles.check}>
        <input type="checkbox" checked={settings.voiceEventSounds} onChange={(e) => update({ voiceEventSounds: e.target.checked })} data-setting="voiceEventSounds" />
        <span>{t('settings.voiceSounds')} <span className={styles.hint}>{t('settings.voiceSoundsHint')}</span></span>
      </label>
      <label className={styles.check}>
        <input type="checkbox" checked={settings.messageSounds} onChange={(e) => update({ messageSounds: e.target.checked })} data-setting="messageSounds" />
        <span>{t('settings.messageSounds')} <span className={styles.hint}>{t('settings.messageSoundsHint')}</span></span>
      </label>
      <label className={styles.check}>
        <input type="checkbox" checked={settings.callSounds} onChange={(e) => update({ callSounds: e.target.checked })} data-setting="callSounds" />
        <span>{t('settings.callSounds')} <span className={styles.hint}>{t('settings.callSoundsHint')}</span></span>
      </label>
      <label className={styles.row}>
        {t('settings.sounds')}: {settings.soundVolume}%
        <input type="range" min={0} max={100} step={5} value={settings.soundVolume} onChange={(e) => update({ soundVolume: Number(e.target.value) })} data-setting="soundVolume" />
      </label>
      <button type="button" className={styles.button} onClick={() => requestPermissionDoctor('sound', 'check', 'sound-playback')} title={t('settings.permissionCheckHint')} data-action="permission-check">
        {t('settings.permissionCheck')}
      </button>
    </div>
  );
}

/** Until the full settings dialog exists, the voice tab opens on its own. */
export function VoiceSettingsDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div className={styles.backdrop} onClick={(e) => e.target === e.currentTarget && onClose()} data-region="settings-dialog">
      <div className={styles.dialog} role="dialog" aria-modal="true" aria-label={t('settings.title')}>
        <header className={styles.head}>
          <div>
            <h2>{t('settings.voiceHeader')}</h2>
            <p>{t('settings.voiceHeaderSub')}</p>
          </div>
          <button type="button" className={styles.button} onClick={onClose} aria-label={t('settings.close')} data-action="settings-close">×</button>
        </header>
        <VoiceSettingsPanel />
      </div>
    </div>
  );
}
