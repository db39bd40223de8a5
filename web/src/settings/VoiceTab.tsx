// The voice and video tab: devices, volumes, sounds, push, noise suppression, push-to-talk and
// the screen share's quality. Every change goes to the shell through `onChange` at once.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { ScreenContentMode, ScreenResolution, VoiceSettings } from '../calls/voice/types';
import { isDesktopMode } from '../core/http/origin';
import { requestPermissionDoctor } from '../notifications/doctor/doctorRules';
import { isStandalone, notificationPermission, pushNeedsInstall } from '../notifications/push/pushSupport';
import { clearsPushOnOpen, disablePush, enablePush, pushPreferences, pushStatus, syncPush } from './push';
import { pttKeyLabel, pushHintKey, pushReason, type PushStatus } from './rules';
import { Field, Switch } from './SettingsControls';
import styles from './Settings.module.css';

interface Devices {
  microphones: MediaDeviceInfo[];
  cameras: MediaDeviceInfo[];
}

function useDevicesOnce(): Devices {
  const [devices, setDevices] = useState<Devices>({ microphones: [], cameras: [] });
  useEffect(() => {
    let live = true;
    void navigator.mediaDevices?.enumerateDevices().then((all) => {
      if (!live) return;
      const usable = (kind: MediaDeviceKind) => all.filter((d) => d.kind === kind && d.deviceId && d.deviceId !== 'default');
      setDevices({ microphones: usable('audioinput'), cameras: usable('videoinput') });
    }, () => undefined);
    return () => {
      live = false;
    };
  }, []);
  return devices;
}

function deviceLabel(device: MediaDeviceInfo, fieldLabel: string): string {
  return device.label || `${fieldLabel} (${device.deviceId.slice(0, 8)})`;
}

/** The browser's permission, or "unsupported" without notifications at all. */
function fallbackStatus(): PushStatus {
  const permission = notificationPermission();
  return permission === 'unsupported' ? 'unsupported' : permission;
}

export function VoiceTab({ settings, onChange }: { settings: VoiceSettings; onChange: (change: Partial<VoiceSettings>) => void }) {
  const { t } = useTranslation();
  const { microphones, cameras } = useDevicesOnce();
  const [push, setPush] = useState<PushStatus>('default');
  const [listening, setListening] = useState(false);
  const desktop = isDesktopMode();

  // Asked once on opening; a browser that will not push turns the stored flag off.
  useEffect(() => {
    let live = true;
    void pushStatus().catch(fallbackStatus).then((status) => {
      if (!live) return;
      setPush(status);
      if (clearsPushOnOpen(status, settings.pushNotifications, desktop)) onChange({ pushNotifications: false });
    });
    return () => {
      live = false;
    };
    // Once per opening, with the settings of that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!listening) return;
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (event.code) onChange({ pushToTalkKey: event.code });
      setListening(false);
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [listening, onChange]);

  const pushOn = settings.pushNotifications && push === 'granted';
  const needsInstall = typeof navigator !== 'undefined' && pushNeedsInstall(navigator.userAgent, navigator.maxTouchPoints ?? 0, isStandalone());

  const togglePush = async () => {
    const wasOn = pushOn;
    setPush('syncing');
    try {
      if (wasOn) {
        await disablePush();
        onChange({ pushNotifications: false });
        setPush(await pushStatus().catch(fallbackStatus));
        return;
      }
      const result = await enablePush(pushPreferences(settings));
      setPush(result as PushStatus);
      onChange({ pushNotifications: result === 'granted' });
      if (result !== 'granted') requestPermissionDoctor('notifications', pushReason(result) as never, 'settings-modal');
    } catch {
      const status = await pushStatus().catch(fallbackStatus);
      setPush(status);
      requestPermissionDoctor('notifications', (status === 'granted' ? 'error' : pushReason(status)) as never, 'settings-modal');
      if (wasOn) onChange({ pushNotifications: false });
    }
  };

  const flipPushKind = (key: 'pushNotifyDMs' | 'pushNotifyMentions' | 'pushNotifyCalls' | 'pushNotifyChannels') => {
    const change = { [key]: !settings[key] } as Partial<VoiceSettings>;
    onChange(change);
    if (pushOn) void syncPush(pushPreferences({ ...settings, ...change })).catch(() => undefined);
  };

  return (
    <div className={styles.stack} data-region="voice-settings">
      <Field label={t('settings.micLabel')}>
        <select className={styles.select} value={settings.micDeviceId} onChange={(e) => onChange({ micDeviceId: e.target.value })} data-setting="micDeviceId">
          <option value="">{t('settings.micDefault')}</option>
          {microphones.map((d) => <option key={d.deviceId} value={d.deviceId}>{deviceLabel(d, t('settings.micLabel'))}</option>)}
        </select>
      </Field>
      <Field label={t('settings.cameraLabel')} hint={t('settings.applyNextCamera')}>
        <select className={styles.select} value={settings.cameraDeviceId} onChange={(e) => onChange({ cameraDeviceId: e.target.value })} data-setting="cameraDeviceId">
          <option value="">{t('settings.cameraDefault')}</option>
          {cameras.map((d) => <option key={d.deviceId} value={d.deviceId}>{deviceLabel(d, t('settings.cameraLabel'))}</option>)}
        </select>
      </Field>
      <Field label={t('settings.micVolume')} chip={`${settings.micVolume}%`}>
        <input className={styles.range} type="range" min={0} max={150} step={5} list="settings-mic-marks" value={settings.micVolume} onChange={(e) => onChange({ micVolume: Number(e.target.value) })} data-setting="micVolume" />
        <datalist id="settings-mic-marks"><option value="0" label="0%" /><option value="75" label="75%" /><option value="150" label="150%" /></datalist>
      </Field>
      <Field label={t('settings.sounds')} chip={`${settings.soundVolume}%`}>
        <input className={styles.range} type="range" min={0} max={100} step={5} list="settings-sound-marks" value={settings.soundVolume} onChange={(e) => onChange({ soundVolume: Number(e.target.value) })} data-setting="soundVolume" />
        <datalist id="settings-sound-marks"><option value="0" label="0%" /><option value="50" label="50%" /><option value="100" label="100%" /></datalist>
      </Field>
      <Switch label={t('settings.voiceSounds')} hint={t('settings.voiceSoundsHint')} checked={settings.voiceEventSounds} onChange={(on) => onChange({ voiceEventSounds: on })} setting="voiceEventSounds" />
      <Switch label={t('settings.messageSounds')} hint={t('settings.messageSoundsHint')} checked={settings.messageSounds} onChange={(on) => onChange({ messageSounds: on })} setting="messageSounds" />
      <Switch label={t('settings.callSounds')} hint={t('settings.callSoundsHint')} checked={settings.callSounds} onChange={(on) => onChange({ callSounds: on })} setting="callSounds" />
      <div className={styles.row}>
        <button type="button" className={styles.secondary} onClick={() => requestPermissionDoctor('sound', 'check', 'settings-modal')} data-action="permission-check">{t('settings.permissionCheck')}</button>
        <span className={styles.hint}>{t('settings.permissionCheckHint')}</span>
      </div>
      <Switch
        label={t('settings.pushNotifications')}
        hint={t(pushHintKey(push, settings.pushNotifications, needsInstall))}
        checked={pushOn}
        disabled={push === 'syncing' || push === 'unsupported' || push === 'disabled'}
        onChange={() => void togglePush()}
        setting="pushNotifications"
        status={push}
      />
      {pushOn ? (
        <div className={styles.nested}>
          <Switch label={t('settings.pushDMs')} hint={t('settings.pushDMsHint')} checked={settings.pushNotifyDMs} onChange={() => flipPushKind('pushNotifyDMs')} setting="pushNotifyDMs" />
          <Switch label={t('settings.pushMentions')} hint={t('settings.pushMentionsHint')} checked={settings.pushNotifyMentions} onChange={() => flipPushKind('pushNotifyMentions')} setting="pushNotifyMentions" />
          <Switch label={t('settings.pushCalls')} hint={t('settings.pushCallsHint')} checked={settings.pushNotifyCalls} onChange={() => flipPushKind('pushNotifyCalls')} setting="pushNotifyCalls" />
          <Switch label={t('settings.pushChannels')} hint={t('settings.pushChannelsHint')} checked={settings.pushNotifyChannels} onChange={() => flipPushKind('pushNotifyChannels')} setting="pushNotifyChannels" />
        </div>
      ) : null}
      <Switch label={t('settings.noiseSup')} hint={t('settings.applyNextJoin')} checked={settings.noiseSuppression} onChange={(on) => onChange({ noiseSuppression: on })} setting="noiseSuppression" />
      <Switch label={t('settings.ptt')} hint={t('settings.pttHint')} checked={settings.pushToTalk} onChange={(on) => onChange({ pushToTalk: on })} setting="pushToTalk" />
      {settings.pushToTalk ? (
        <div className={styles.row}>
          <span>{t('settings.pttKey')}</span>
          <button type="button" className={styles.keyButton} onClick={() => setListening(true)} onBlur={() => setListening(false)} data-setting="pushToTalkKey" data-key={settings.pushToTalkKey} data-listening={listening || undefined}>
            {listening ? t('settings.pttListening') : pttKeyLabel(settings.pushToTalkKey, t('settings.keySpace'))}
          </button>
        </div>
      ) : null}
      <Field label={t('settings.screenQuality')} hint={t('settings.screenHint')}>
        <div className={styles.selects}>
          <select className={styles.select} value={settings.screenContentMode} onChange={(e) => onChange({ screenContentMode: e.target.value as ScreenContentMode })} data-setting="screenContentMode">
            <option value="auto">{t('settings.screenModeAuto')}</option>
            <option value="detail">{t('settings.screenModeDetail')}</option>
            <option value="motion">{t('settings.screenModeMotion')}</option>
          </select>
          <select className={styles.select} value={settings.screenResolution} onChange={(e) => onChange({ screenResolution: e.target.value as ScreenResolution })} data-setting="screenResolution">
            <option value="1080">1080p (Full HD)</option>
            <option value="1440">1440p (2K)</option>
            <option value="source">{t('settings.resSource')}</option>
          </select>
          <select className={styles.select} value={String(settings.screenFps)} disabled={settings.screenContentMode !== 'auto'} onChange={(e) => onChange({ screenFps: Number(e.target.value) === 60 ? 60 : 30 })} data-setting="screenFps">
            <option value="30">{t('settings.fps30')}</option>
            <option value="60">{t('settings.fps60')}</option>
          </select>
        </div>
      </Field>
    </div>
  );
}
