// Direct calls' decline and the recording of a server's call, over the voice socket.

import { consentToRecording, declineDirectCall, moveRecording, recordingInCall, startRecording } from '../domain/calls';
import type { Realtime } from '../domain/rooms';
import type { GatewayHub } from '../gateway/hub';
import { text } from '../gateway/protocol';
import type { RecordingStatus } from '../store';
import { orRefuse } from './refusal';

export function callCommands(gateway: GatewayHub): void {
  const realtime = (store: Realtime['store']): Realtime => ({ store, gateway });

  gateway.command('DM_CALL_DECLINE', ({ store, userId, payload }) => {
    orRefuse(declineDirectCall(realtime(store), text(payload.channel_id), userId));
  });

  gateway.command('VOICE_RECORDING_START', ({ store, userId, payload, session }) => {
    const channelId = text(payload.channel_id);
    const started = orRefuse(startRecording(realtime(store), userId, channelId, payload.include_cameras !== false));
    if ('code' in started) gateway.sendToSession(session, 'voice_recording_error', { channelId, code: started.code });
  });

  gateway.command('VOICE_RECORDING_CONSENT', ({ store, userId, payload }) => {
    const row = orRefuse(recordingInCall(store, userId, text(payload.recording_id)));
    consentToRecording(realtime(store), row, userId, payload.accepted === true);
  });

  const move = (command: string, from: RecordingStatus[], to: RecordingStatus) => gateway.command(command, ({ store, userId, payload }) => {
    moveRecording(realtime(store), orRefuse(recordingInCall(store, userId, text(payload.recording_id))), from, to);
  });
  move('VOICE_RECORDING_PAUSE', ['recording'], 'paused');
  move('VOICE_RECORDING_RESUME', ['paused'], 'recording');
  move('VOICE_RECORDING_STOP', ['recording', 'paused'], 'processing');
}
