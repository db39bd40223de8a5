import { describe, expect, it } from 'vitest';
import { CHAT_EVENT_TYPES, CLIENT_MESSAGES, commandFor, isChatEventType, isGatewayEvent, isVoiceEventType, VOICE_EVENT_TYPES } from './catalogue';

describe('client messages', () => {
  it.each([
    ['voice_recording_pause', 'VOICE_RECORDING_PAUSE'],
    ['voice_resync', 'VOICE_RESYNC'],
    ['message', 'MESSAGE_CREATE'],
    ['message_edit', 'MESSAGE_UPDATE'],
    ['typing', 'TYPING_START'],
    ['dm_activity', 'DM_ACTIVITY_START'],
    ['focus_dm', 'FOCUS_DM'],
    ['something_new', 'SOMETHING_NEW'],
  ])('%s goes out as %s', (type, command) => {
    expect(commandFor(type)).toBe(command);
  });

  it.each([
    ['sendMessageEdit', CLIENT_MESSAGES.sendMessageEdit.build('c', 'm', 'hi'), { type: 'message_edit', channel_id: 'c', message_id: 'm', content: 'hi', expected_edited_at: 'none' }],
    ['sendMessage', CLIENT_MESSAGES.sendMessage.build('c', 'hi', 'cm1'), { type: 'message', channel_id: 'c', content: 'hi', reply_to_id: '', client_message_id: 'cm1' }],
    ['controlVoiceRecording', CLIENT_MESSAGES.controlVoiceRecording.build('c', 'r', 'pause'), { type: 'voice_recording_pause', channel_id: 'c', recording_id: 'r' }],
    ['startVoiceRecording', CLIENT_MESSAGES.startVoiceRecording.build('c'), { type: 'voice_recording_start', channel_id: 'c', share_id: '', include_cameras: true }],
    ['sendVoiceScreen', CLIENT_MESSAGES.sendVoiceScreen.build('c', 'on', { shareId: 's' }), { type: 'voice_screen', channel_id: 'c', state: 'on', stream_id: '', track_id: '', share_id: 's' }],
    ['setFocusedDmUserId', CLIENT_MESSAGES.setFocusedDmUserId.build(null), { type: 'focus_dm', channel_id: '' }],
    ['voiceJoin', CLIENT_MESSAGES.voiceJoin.build('c', 'v1'), { type: 'voice_join', channel_id: 'c', voice_session_id: 'v1', voice_resume: false }],
  ])('%s builds its message', (_name, built, expected) => {
    expect(built).toStrictEqual(expected);
  });

  it('writes the quality report in wire order from the link statistics', () => {
    const report = CLIENT_MESSAGES.sendVoiceQualityReport.build('c', {
      quality: 'good', rttMs: 40, inbound: { bitrateBps: 1, lossPct: 2, jitterMs: 3 }, outbound: { bitrateBps: 4, lossPct: 5, jitterMs: 6 },
      screen: { sharing: true, frozenWhileAudioContinues: true, freezeDurationMs: 9 },
    });
    const keys = Object.keys(report);
    expect(keys.slice(0, 10)).toEqual(['type', 'channel_id', 'quality', 'rtt_ms', 'inbound_bitrate_bps', 'inbound_loss_pct', 'inbound_jitter_ms',
      'outbound_bitrate_bps', 'outbound_loss_pct', 'outbound_jitter_ms']);
    expect(keys.at(-1)).toBe('screen_freeze_duration_ms');
    expect(keys).toHaveLength(31);
    expect(report).toMatchObject({ rtt_ms: 40, outbound_jitter_ms: 6, screen_sharing: true, screen_frozen_with_audio: true, screen_freeze_duration_ms: 9 });
  });
});

describe('events', () => {
  it('knows which socket an event belongs to, and voice_join_denied on both', () => {
    expect(isChatEventType('reaction_update')).toBe(true);
    expect(isVoiceEventType('reaction_update')).toBe(false);
    expect(isVoiceEventType('voice_tracks')).toBe(true);
    expect(isChatEventType('voice_join_denied') && isVoiceEventType('voice_join_denied')).toBe(true);
    expect(isChatEventType('toString')).toBe(false);
    expect(new Set([...CHAT_EVENT_TYPES, ...VOICE_EVENT_TYPES]).size).toBe(CHAT_EVENT_TYPES.length + VOICE_EVENT_TYPES.length - 1);
  });

  it('narrows an envelope by its type', () => {
    const value: unknown = { type: 'message_edited', channelId: 'c', messageId: 'm', content: 'x' };
    expect(isGatewayEvent(value, 'message_edited') && value.content).toBe('x');
    expect(isGatewayEvent(value, 'message_deleted')).toBe(false);
  });
});
