// The call recording control: one main button (start, pause or resume) and a stop button, shown
// in the phone's voice room (its dock variant) and wherever a call offers recording.

import { useTranslation } from 'react-i18next';
import { IconRecordDot, IconStop } from '../../brand/icons/Icons';
import type { VoiceEngineApi } from '../voice/types';
import { recordingControl } from './recordingControl';

export function CallRecordingControl({ engine, joined, mayRecord, variant, className }: { engine: VoiceEngineApi; joined: boolean; mayRecord: boolean; variant: 'dock' | 'panel'; className?: string }) {
  const { t } = useTranslation();
  const control = recordingControl(joined, mayRecord, engine.recording?.status ?? null);
  const run = control.action === 'pause' ? engine.pauseRecording : control.action === 'resume' ? engine.resumeRecording : engine.startRecording;
  return (
    <span className={className} role="group" aria-label={t('voiceRecording.record')} data-recording-status={control.status} data-variant={variant}>
      <button type="button" onClick={run} disabled={control.disabled} aria-pressed={control.pressed} aria-label={t(control.labelKey)} title={t(control.labelKey)} data-action="record">
        <IconRecordDot />
      </button>
      <button type="button" onClick={engine.stopRecording} disabled={!control.stopEnabled} aria-label={t('voiceRecording.stop')} title={t('voiceRecording.stop')} data-action="record-stop">
        <IconStop />
      </button>
    </span>
  );
}
