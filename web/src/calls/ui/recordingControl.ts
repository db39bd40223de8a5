// The call recording control's one main button and its stop button, as a plain value of the call's
// state: what the main button does, what it says, whether it can be pressed and shows pressed.

import type { RecordingStatus } from '../voice/types';

export type RecordingAction = 'start' | 'pause' | 'resume';

export interface RecordingControl {
  action: RecordingAction;
  /** A key under "voiceRecording.". */
  labelKey: string;
  disabled: boolean;
  pressed: boolean;
  stopEnabled: boolean;
  /** The root's status mark; "idle" without a recording. */
  status: RecordingStatus | 'idle';
}

export function recordingControl(joined: boolean, mayRecord: boolean, status: RecordingStatus | null): RecordingControl {
  const running = status === 'recording' || status === 'paused';
  const action: RecordingAction = status === 'recording' ? 'pause' : status === 'paused' ? 'resume' : 'start';
  const labelKey = !joined
    ? 'joinToRecord'
    : !mayRecord
      ? 'forbidden'
      : status === 'requesting_consent'
        ? 'waiting'
        : status === 'processing'
          ? 'processing'
          : action;
  return {
    action,
    labelKey: `voiceRecording.${labelKey}`,
    disabled: !joined || !mayRecord || status === 'requesting_consent' || status === 'processing',
    pressed: running,
    stopEnabled: running,
    status: status ?? 'idle',
  };
}
