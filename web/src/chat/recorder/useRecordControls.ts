// The composer's recording: which recorder is chosen, tap to start and tap again to send, the
// limits that send on their own, and the "is recording" signal while a voice message records.
// Whatever ends the view (another channel, leaving, the page going away for good) ends the
// recording and releases the devices; nothing keeps recording out of sight.

import { useCallback, useEffect, useRef, useState } from 'react';
import { CIRCLE_LIMIT_S, VOICE_LIMIT_S } from './names';
import { useCircleRecorder } from './useCircleRecorder';
import { useVoiceRecorder } from './useVoiceRecorder';

export const RECORDING_SIGNAL_MS = 2000;

export type RecordMode = 'voice' | 'circle';

export interface RecordControlsInputs {
  /** The chat the recording belongs to: a change cancels it. */
  chatId: string;
  disabled: boolean;
  /** Sends the file as a message of its own; false when the shell refused it. */
  onSend: (file: File) => boolean;
  onRecording?: (() => void) | undefined;
}

function vibrate(ms: number): void {
  try {
    navigator.vibrate?.(ms);
  } catch {
    // Not every platform may vibrate.
  }
}

export function useRecordControls(inputs: RecordControlsInputs) {
  const voice = useVoiceRecorder();
  const circle = useCircleRecorder();
  const [recordMode, setRecordMode] = useState<RecordMode>('voice');
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  const latest = useRef(inputs);
  latest.current = inputs;
  const recorder = recordMode === 'voice' ? voice : circle;
  const recording = voice.recording || circle.recording;

  const send = useCallback(async () => {
    const active = voice.recording ? voice : circle.recording ? circle : null;
    if (!active || sendingRef.current) return;
    sendingRef.current = true;
    vibrate(12);
    setSending(true);
    try {
      const file = await active.stop();
      if (file) latest.current.onSend(file);
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  }, [voice, circle]);

  const toggle = useCallback(() => {
    if (recording) {
      void send();
      return;
    }
    if (latest.current.disabled || sendingRef.current) return;
    vibrate(8);
    void recorder.start();
  }, [recording, send, recorder]);

  const cancel = useCallback(() => {
    voice.cancel();
    circle.cancel();
  }, [voice, circle]);

  // The limits send without a tap.
  useEffect(() => {
    if ((voice.recording && voice.seconds >= VOICE_LIMIT_S) || (circle.recording && circle.seconds >= CIRCLE_LIMIT_S)) void send();
  }, [voice.recording, voice.seconds, circle.recording, circle.seconds, send]);

  // Another chat: the recording was for this one.
  const cancelRef = useRef(cancel);
  cancelRef.current = cancel;
  useEffect(() => () => cancelRef.current(), [inputs.chatId]);

  // A page that goes away for good takes no recording with it.
  useEffect(() => {
    const gone = (event: PageTransitionEvent) => {
      if (!event.persisted) cancelRef.current();
    };
    window.addEventListener('pagehide', gone);
    return () => window.removeEventListener('pagehide', gone);
  }, []);

  // The others see that a voice message is being recorded, at once and every two seconds.
  useEffect(() => {
    if (!voice.recording) return undefined;
    latest.current.onRecording?.();
    const timer = setInterval(() => latest.current.onRecording?.(), RECORDING_SIGNAL_MS);
    return () => clearInterval(timer);
  }, [voice.recording]);

  return {
    recordMode,
    setRecordMode: (next: RecordMode) => {
      if (!recording) setRecordMode(next);
    },
    recording,
    voiceRecording: voice.recording,
    circleRecording: circle.recording,
    seconds: voice.recording ? voice.seconds : circle.seconds,
    error: voice.error || circle.error,
    sending,
    circle,
    toggle,
    send: () => void send(),
    cancel,
  };
}

export type RecordControls = ReturnType<typeof useRecordControls>;
