// Recording a voice message. The microphone is opened the way calls open it (the member's chosen
// device and its fall-backs), so the desktop application's permission answers are the same.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { captureMicrophone } from '../../calls/audio/capture';
import { readVoiceSettings } from '../../calls/audio/settings';
import { deviceErrorText } from './deviceErrors';
import { pickFormat, VOICE_AUDIO_BITS, VOICE_LIMIT_S } from './names';
import { RecordingSession, SLICE_MS, stopStream } from './session';

export const ERROR_SHOWN_MS = 4000;

export interface VoiceRecorder {
  recording: boolean;
  seconds: number;
  error: string;
  start(): Promise<void>;
  stop(): Promise<File | null>;
  cancel(): void;
}

/** The error line of a recorder: shown for four seconds, then gone. */
export function useRecorderError(): [string, (text: string) => void] {
  const [error, setError] = useState('');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const show = useCallback((text: string) => {
    if (timer.current) clearTimeout(timer.current);
    setError(text);
    timer.current = setTimeout(() => setError(''), ERROR_SHOWN_MS);
  }, []);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  return [error, show];
}

export function recordingSupported(): boolean {
  return typeof navigator !== 'undefined' && !!navigator.mediaDevices?.getUserMedia && typeof MediaRecorder !== 'undefined';
}

export function useVoiceRecorder(): VoiceRecorder {
  const { t } = useTranslation();
  const [recording, setRecording] = useState(false);
  const [seconds, setSeconds] = useState(0);
  const [error, showError] = useRecorderError();
  const session = useRef<RecordingSession | null>(null);
  const starting = useRef(false);
  const cancelled = useRef(false);
  const ticker = useRef<ReturnType<typeof setInterval> | null>(null);

  const ended = useCallback(() => {
    if (ticker.current) clearInterval(ticker.current);
    ticker.current = null;
    session.current = null;
    setRecording(false);
    setSeconds(0);
  }, []);

  const start = useCallback(async () => {
    if (starting.current || session.current) return;
    if (!recordingSupported()) {
      showError(t('recorder.voiceUnsupported'));
      return;
    }
    starting.current = true;
    cancelled.current = false;
    let stream: MediaStream;
    try {
      stream = await captureMicrophone(readVoiceSettings());
    } catch (failure) {
      starting.current = false;
      if (!cancelled.current) showError(await deviceErrorText(failure, 'mic', t));
      return;
    }
    starting.current = false;
    if (cancelled.current) {
      stopStream(stream);
      return;
    }
    try {
      session.current = new RecordingSession({
        kind: 'voice', stream, owned: [], limitMs: VOICE_LIMIT_S * 1000, format: pickFormat('voice', (m) => MediaRecorder.isTypeSupported(m)),
        bits: { audioBitsPerSecond: VOICE_AUDIO_BITS },
        onError: () => showError(t('recorder.recordingFailed')),
        onEnd: ended,
      });
    } catch {
      stopStream(stream);
      showError(t('recorder.recordingFailed'));
      return;
    }
    setSeconds(0);
    setRecording(true);
    ticker.current = setInterval(() => setSeconds(session.current?.seconds ?? 0), SLICE_MS);
  }, [t, showError, ended]);

  const stop = useCallback(async () => {
    const current = session.current;
    if (!current) return null;
    return current.stop();
  }, []);

  const cancel = useCallback(() => {
    cancelled.current = true;
    session.current?.cancel();
  }, []);

  // Leaving the composer ends the recording with it.
  useEffect(() => () => {
    cancelled.current = true;
    session.current?.cancel();
  }, []);

  return { recording, seconds, error, start, stop, cancel };
}
