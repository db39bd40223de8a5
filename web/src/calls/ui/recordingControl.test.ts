import { describe, expect, it } from 'vitest';
import { recordingControl } from './recordingControl';

describe('call recording control', () => {
  it.each([
    [false, true, null, 'voiceRecording.joinToRecord', 'start', true, false, false],
    [true, false, null, 'voiceRecording.forbidden', 'start', true, false, false],
    [true, true, null, 'voiceRecording.start', 'start', false, false, false],
    [true, true, 'requesting_consent', 'voiceRecording.waiting', 'start', true, false, false],
    [true, true, 'recording', 'voiceRecording.pause', 'pause', false, true, true],
    [true, true, 'paused', 'voiceRecording.resume', 'resume', false, true, true],
    [true, true, 'processing', 'voiceRecording.processing', 'start', true, false, false],
    [true, true, 'ready', 'voiceRecording.start', 'start', false, false, false],
    // Not joined wins over everything: the label asks to join first.
    [false, false, 'recording', 'voiceRecording.joinToRecord', 'pause', true, true, true],
  ] as const)('joined %s, may record %s, %s → %s', (joined, may, status, label, action, disabled, pressed, stop) => {
    const c = recordingControl(joined, may, status);
    expect([c.labelKey, c.action, c.disabled, c.pressed, c.stopEnabled]).toEqual([label, action, disabled, pressed, stop]);
    expect(c.status).toBe(status ?? 'idle');
  });
});
