// Binds the call engine to the signed-in shell: one engine per shell, fed with the voice socket,
// the member and the current settings; it leaves when the active voice channel is cleared or
// changes, and when the shell goes away.

import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import i18n from 'i18next';
import { isAppActive } from '../../core/activity';
import type { GatewayClient } from '../../realtime/GatewayClient';
import { CallAudio } from '../audio/CallAudio';
import { cameraErrorText, microphoneErrorText } from '../audio/capture';
import { playDeafenCue, playMuteCue } from '../audio/sounds';
import type { VideoOperations } from '../share/VideoCall';
import type { VoiceEngineApi, VoiceSettings } from './types';
import { fetchRecording, fetchTurnCredentials } from './voiceCalls';
import { isMobileDevice, VoiceEngine } from './VoiceEngine';

export interface UseVoiceEngineInput {
  gateway: GatewayClient | null;
  activeVoiceChannelId: string | null;
  userId: string;
  settings: VoiceSettings;
  toast: (text: string, kind: 'error' | 'info') => void;
}

export function useVoiceEngine({ gateway, activeVoiceChannelId, userId, settings, toast }: UseVoiceEngineInput): { api: VoiceEngineApi; engine: VoiceEngine } {
  const { t } = useTranslation();
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const toastRef = useRef(toast);
  toastRef.current = toast;
  const tRef = useRef(t);
  tRef.current = t;

  const [engine, setEngine] = useState<VoiceEngine | null>(null);
  useEffect(() => {
    const made = new VoiceEngine({
      gateway,
      userId,
      settings: () => settingsRef.current,
      t: (key, values) => tRef.current(key, values ?? {}),
      exists: (key) => i18n.exists(key),
      toast: (text, kind) => toastRef.current(text, kind),
      createAudio: (hooks) => new CallAudio({ selfId: userId, settings: () => settingsRef.current, ...hooks }),
      loadIceServers: fetchTurnCredentials,
      fetchRecording,
      microphoneErrorText: (error) => microphoneErrorText(error, (key) => tRef.current(key)),
      cameraErrorText: (error) => cameraErrorText(error, (key) => tRef.current(key)),
      isAppActive,
      isMobileDevice,
    });
    setEngine(made);
    return () => made.dispose();
  }, [gateway, userId]);

  // Clearing or changing the active voice channel leaves the call it named.
  const channelRef = useRef(activeVoiceChannelId);
  useEffect(() => {
    const before = channelRef.current;
    channelRef.current = activeVoiceChannelId;
    if (!engine) return;
    const current = engine.getState().channelId;
    if (current && current !== activeVoiceChannelId && before !== activeVoiceChannelId) engine.leave();
  }, [engine, activeVoiceChannelId]);

  useEffect(() => {
    engine?.settingsChanged();
  }, [engine, settings.pushToTalk, settings.pushToTalkKey, settings.micVolume]);

  // A microphone chosen during a call is taken at once; the first run only notes the choice.
  const micRef = useRef(settings.micDeviceId);
  useEffect(() => {
    if (micRef.current === settings.micDeviceId) return;
    micRef.current = settings.micDeviceId;
    engine?.microphoneChanged();
  }, [engine, settings.micDeviceId]);

  // Resync when the page comes back, and say goodbye when it goes for good.
  useEffect(() => {
    if (!engine) return;
    const onVisible = () => {
      if (document.visibilityState === 'visible') engine.resyncIfConnected();
    };
    const onPageShow = () => engine.resyncIfConnected();
    const onPageHide = (event: PageTransitionEvent) => {
      if (!event.persisted) engine.leaveOnPageHide();
    };
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener('pageshow', onPageShow);
    window.addEventListener('pagehide', onPageHide);
    return () => {
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener('pageshow', onPageShow);
      window.removeEventListener('pagehide', onPageHide);
    };
  }, [engine]);

  const idle = useMemo(() => VoiceEngine.idleState(), []);
  const state = useSyncExternalStore(engine ? engine.subscribe : noSubscribe, engine ? engine.getState : () => idle, engine ? engine.getState : () => idle);

  const api = useMemo<VoiceEngineApi>(() => {
    const e = engine;
    const nothing = () => undefined;
    return {
      ...state,
      join: e ? e.join : async () => undefined,
      leave: e ? e.leave : nothing,
      toggleMute: e ? async () => {
        const before = e.getState().muted;
        await e.toggleMute();
        const after = e.getState().muted;
        if (after !== before) playMuteCue(settingsRef.current, after);
      } : async () => undefined,
      toggleDeafen: e ? () => {
        e.toggleDeafen();
        playDeafenCue(settingsRef.current, e.getState().deafened);
      } : nothing,
      setUserVolume: e ? e.setUserVolume : nothing,
      sendReaction: e ? e.sendReaction : nothing,
      toggleHand: e ? e.toggleHand : nothing,
      moderateParticipant: e ? e.moderateParticipant : nothing,
      startRecording: e ? e.startRecording : nothing,
      respondRecordingConsent: e ? e.respondRecordingConsent : nothing,
      pauseRecording: e ? e.pauseRecording : nothing,
      resumeRecording: e ? e.resumeRecording : nothing,
      stopRecording: e ? e.stopRecording : nothing,
      ...(e ? videoOperations(e) : {}),
    };
  }, [engine, state]);

  return { api, engine: engine as VoiceEngine };
}

const noSubscribe = () => () => undefined;

/** The camera and screen-share operations, bound to the engine's video half. */
function videoOperations(e: VoiceEngine): VideoOperations {
  const v = e.video;
  return {
    toggleCamera: () => v.toggleCamera(),
    toggleScreenShare: () => v.toggleScreenShare(),
    beginScreenShare: (withSound) => v.beginScreenShare(withSound),
    switchScreenShare: () => v.switchScreenShare(),
    dismissScreenSharePrompt: () => v.dismissScreenSharePrompt(),
    prepareAirPlayScreenShare: () => v.prepareAirPlayScreenShare(),
    retryAirPlayScreenShare: () => v.retryAirPlayScreenShare(),
    startPreparedAirPlayShare: () => v.startPreparedAirPlayShare(),
    resetAirPlayScreenShare: () => v.resetAirPlayScreenShare(),
    shareNativeAirPlay: (player) => v.shareNativeAirPlay(player),
    requestScreenQuality: (userId, quality) => v.requestScreenQuality(userId, quality),
    requestVideoSubscription: (userId, kind, level, mode) => v.requestVideoSubscription(userId, kind, level, mode),
  };
}
