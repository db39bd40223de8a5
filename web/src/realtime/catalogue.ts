// Every message the client sends over the gateway and every event it reads, as one table. Field
// names are wire format and kept as the service writes them, snake_case and camelCase alike.

export type ClientMessage = { type: string } & Record<string, unknown>;

/** C: the chat socket; V: the voice socket; CV: both; '-': built but never sent by the shell. */
export type SocketKind = 'C' | 'V' | 'CV' | '-';

interface Row<A extends unknown[]> {
  type: string;
  /** The command name of a COMMAND frame; subscribe, unsubscribe and presence have their own codes. */
  command?: string;
  socket: SocketKind;
  build: (...args: A) => ClientMessage;
}

function row<A extends unknown[]>(type: string, command: string | undefined, socket: SocketKind, fields: (...args: A) => Record<string, unknown>): Row<A> {
  const out: Row<A> = { type, socket, build: (...args: A) => ({ type, ...fields(...args) }) };
  if (command !== undefined) out.command = command;
  return out;
}

export type OnOff = 'on' | 'off';
export type RecordingAction = 'pause' | 'resume' | 'stop';

export interface AttachmentFields {
  url: string;
  previewUrl?: string | undefined;
  name: string;
  type: string;
  size: number;
  meta?: unknown;
}

/** The call engine's link statistics, as far as the quality report reads them. */
export interface QualityReportSource {
  quality?: string | undefined;
  rttMs?: number | undefined;
  inbound?: { bitrateBps?: number | undefined; lossPct?: number | undefined; jitterMs?: number | undefined } | undefined;
  outbound?: { bitrateBps?: number | undefined; lossPct?: number | undefined; jitterMs?: number | undefined } | undefined;
  screen?: {
    sharing?: boolean; bitrateBps?: number; audioBitrateBps?: number; audioMuted?: boolean; availableOutgoingBitrateBps?: number;
    qualityLimitationReason?: string; framesEncoded?: number; framesDropped?: number; activeLayers?: number; adaptationLevel?: string;
    firstFrameMs?: number; frozenWhileAudioContinues?: boolean; videoRecoveryAttempts?: number; audioRecoveryAttempts?: number;
    receiving?: boolean; inboundBitrateBps?: number; framesDecoded?: number; decodeDrops?: number; framesPerSecond?: number;
    freezeCount?: number; freezeDurationMs?: number;
  } | undefined;
}

function qualityReport(channelId: string, r: QualityReportSource): Record<string, unknown> {
  const s = r.screen ?? {};
  return {
    channel_id: channelId,
    quality: r.quality,
    rtt_ms: r.rttMs,
    inbound_bitrate_bps: r.inbound?.bitrateBps,
    inbound_loss_pct: r.inbound?.lossPct,
    inbound_jitter_ms: r.inbound?.jitterMs,
    outbound_bitrate_bps: r.outbound?.bitrateBps,
    outbound_loss_pct: r.outbound?.lossPct,
    outbound_jitter_ms: r.outbound?.jitterMs,
    screen_sharing: s.sharing,
    screen_bitrate_bps: s.bitrateBps,
    screen_audio_bitrate_bps: s.audioBitrateBps,
    screen_audio_muted: s.audioMuted,
    available_outgoing_bitrate_bps: s.availableOutgoingBitrateBps,
    quality_limitation_reason: s.qualityLimitationReason,
    screen_frames_encoded: s.framesEncoded,
    screen_frames_dropped: s.framesDropped,
    screen_active_layers: s.activeLayers,
    screen_adaptation_level: s.adaptationLevel,
    screen_first_frame_ms: s.firstFrameMs,
    screen_frozen_with_audio: s.frozenWhileAudioContinues,
    screen_video_recovery_attempts: s.videoRecoveryAttempts,
    screen_audio_recovery_attempts: s.audioRecoveryAttempts,
    screen_receiving: s.receiving,
    screen_inbound_bitrate_bps: s.inboundBitrateBps,
    screen_frames_decoded: s.framesDecoded,
    screen_decode_drops: s.decodeDrops,
    screen_frames_per_second: s.framesPerSecond,
    screen_freeze_count: s.freezeCount,
    screen_freeze_duration_ms: s.freezeDurationMs,
  };
}

const none = (value: string | null | undefined) => value ?? '';

/** The client messages: method name → type, command, socket and builder. */
export const CLIENT_MESSAGES = {
  subscribe: row('subscribe', undefined, 'C', (channelId: string) => ({ channel_id: channelId })),
  unsubscribe: row('unsubscribe', undefined, 'C', (channelId: string) => ({ channel_id: channelId })),
  subscribeScope: row('subscribe', undefined, 'C', (scope: string) => ({ scope })),
  unsubscribeScope: row('unsubscribe', undefined, 'C', (scope: string) => ({ scope })),
  setPresenceActive: row('presence_update', undefined, 'CV', (active: boolean) => ({ state: active ? 'active' : 'inactive' })),
  sendMessage: row('message', 'MESSAGE_CREATE', '-', (channelId: string, content: string, clientMessageId: string, replyToId?: string | null) =>
    ({ channel_id: channelId, content, reply_to_id: none(replyToId), client_message_id: clientMessageId })),
  sendMessageWithAttachment: row('message', 'MESSAGE_CREATE', '-',
    (channelId: string, content: string, attachment: AttachmentFields, clientMessageId: string, replyToId?: string | null) => ({
      channel_id: channelId, content, attachment_url: attachment.url, attachment_preview_url: none(attachment.previewUrl),
      attachment_name: attachment.name, attachment_type: attachment.type, attachment_size: attachment.size,
      attachment_meta: attachment.meta, client_message_id: clientMessageId, reply_to_id: none(replyToId),
    })),
  sendMessageEdit: row('message_edit', 'MESSAGE_UPDATE', 'C', (channelId: string, messageId: string, content: string, expectedEditedAt?: string | null) =>
    ({ channel_id: channelId, message_id: messageId, content, expected_edited_at: expectedEditedAt ?? 'none' })),
  sendMessageDelete: row('message_delete', 'MESSAGE_DELETE', 'C', (channelId: string, messageId: string) => ({ channel_id: channelId, message_id: messageId })),
  sendReactionAdd: row('reaction_add', 'REACTION_ADD', 'C', (channelId: string, messageId: string, emoji: string) => ({ channel_id: channelId, message_id: messageId, emoji })),
  sendReactionRemove: row('reaction_remove', 'REACTION_REMOVE', 'C', (channelId: string, messageId: string, emoji: string) => ({ channel_id: channelId, message_id: messageId, emoji })),
  sendDMReactionAdd: row('dm_reaction_add', 'DM_REACTION_ADD', 'C', (otherUserId: string, messageId: string, emoji: string) => ({ channel_id: otherUserId, message_id: messageId, emoji })),
  sendDMReactionRemove: row('dm_reaction_remove', 'DM_REACTION_REMOVE', 'C', (otherUserId: string, messageId: string, emoji: string) => ({ channel_id: otherUserId, message_id: messageId, emoji })),
  sendDMPin: row('dm_message_pin', 'DM_MESSAGE_PIN', 'C', (otherUserId: string, messageId: string) => ({ channel_id: otherUserId, message_id: messageId })),
  sendDMUnpin: row('dm_message_unpin', 'DM_MESSAGE_UNPIN', 'C', (otherUserId: string, messageId: string) => ({ channel_id: otherUserId, message_id: messageId })),
  sendTyping: row('typing', 'TYPING_START', 'C', (channelId: string) => ({ channel_id: channelId })),
  sendRecording: row('recording', 'RECORDING_START', 'C', (channelId: string) => ({ channel_id: channelId })),
  sendActivity: row('activity', 'ACTIVITY_START', 'C', (channelId: string, activity: string) => ({ channel_id: channelId, activity })),
  sendDMTyping: row('dm_typing', 'DM_TYPING_START', 'C', (otherUserId: string) => ({ channel_id: otherUserId })),
  sendDMRecording: row('dm_recording', 'DM_RECORDING_START', 'C', (otherUserId: string) => ({ channel_id: otherUserId })),
  sendDMActivity: row('dm_activity', 'DM_ACTIVITY_START', 'C', (otherUserId: string, activity: string) => ({ channel_id: otherUserId, activity })),
  setFocusedDmUserId: row('focus_dm', 'FOCUS_DM', 'C', (userId: string | null) => ({ channel_id: none(userId) })),
  dmCallDecline: row('dm_call_decline', 'DM_CALL_DECLINE', 'V', (channelId: string) => ({ channel_id: channelId })),
  voiceJoin: row('voice_join', 'VOICE_JOIN', 'V', (channelId: string, voiceSessionId: string, resume = false) =>
    ({ channel_id: channelId, voice_session_id: voiceSessionId, voice_resume: resume })),
  voiceResync: row('voice_resync', 'VOICE_RESYNC', 'V', (channelId: string, voiceSessionId: string) => ({ channel_id: channelId, voice_session_id: voiceSessionId })),
  voiceLeave: row('voice_leave', 'VOICE_LEAVE', 'V', (channelId: string, voiceSessionId: string) => ({ channel_id: channelId, voice_session_id: voiceSessionId })),
  sendVoiceOffer: row('voice_offer', 'VOICE_OFFER', 'V', (channelId: string, toUserId: string, sdp: string) => ({ channel_id: channelId, to_user_id: toUserId, sdp })),
  sendVoiceAnswer: row('voice_answer', 'VOICE_ANSWER', 'V', (channelId: string, toUserId: string, sdp: string) => ({ channel_id: channelId, to_user_id: toUserId, sdp })),
  sendVoiceIce: row('voice_ice', 'VOICE_ICE', 'V', (channelId: string, toUserId: string, candidate: unknown) => ({ channel_id: channelId, to_user_id: toUserId, candidate })),
  sendVoiceCamera: row('voice_camera', 'VOICE_CAMERA', 'V', (channelId: string, state: OnOff, streamId?: string | null) =>
    ({ channel_id: channelId, state, stream_id: none(streamId) })),
  sendVoiceScreen: row('voice_screen', 'VOICE_SCREEN', 'V',
    (channelId: string, state: OnOff, ids: { streamId?: string | null; trackId?: string | null; shareId?: string | null } = {}) =>
      ({ channel_id: channelId, state, stream_id: none(ids.streamId), track_id: none(ids.trackId), share_id: none(ids.shareId) })),
  sendVoiceScreenQuality: row('voice_screen_quality', 'VOICE_SCREEN_QUALITY', 'V', (channelId: string, toUserId: string, state: string) =>
    ({ channel_id: channelId, to_user_id: toUserId, state })),
  sendVoiceQualityReport: row('voice_quality_report', 'VOICE_QUALITY_REPORT', 'V', qualityReport),
  sendVoiceVideoSubscription: row('voice_video_subscription', 'VOICE_VIDEO_SUBSCRIPTION', 'V',
    (channelId: string, toUserId: string, kind: string, state: string, mode: string) => ({ channel_id: channelId, to_user_id: toUserId, kind, state, mode })),
  sendVoiceMute: row('voice_mute', 'VOICE_MUTE', 'V', (channelId: string, state: OnOff) => ({ channel_id: channelId, state })),
  sendVoiceDeafen: row('voice_deafen', 'VOICE_DEAFEN', 'V', (channelId: string, state: OnOff) => ({ channel_id: channelId, state })),
  sendVoiceReaction: row('voice_reaction', 'VOICE_REACTION', 'V', (channelId: string, emoji: string) => ({ channel_id: channelId, emoji })),
  sendVoiceHand: row('voice_hand', 'VOICE_HAND', 'V', (channelId: string, state: OnOff) => ({ channel_id: channelId, state })),
  sendVoiceModerate: row('voice_moderate', 'VOICE_MODERATE', 'V', (channelId: string, toUserId: string, action: string) => ({ channel_id: channelId, to_user_id: toUserId, action })),
  startVoiceRecording: row('voice_recording_start', 'VOICE_RECORDING_START', 'V', (channelId: string, shareId?: string | null) =>
    ({ channel_id: channelId, share_id: none(shareId), include_cameras: true })),
  respondVoiceRecordingConsent: row('voice_recording_consent', 'VOICE_RECORDING_CONSENT', 'V', (channelId: string, recordingId: string, accepted: boolean) =>
    ({ channel_id: channelId, recording_id: recordingId, accepted, include_cameras: true })),
  // The type names the action, and its command is the upper-cased type, as for any type the table lacks.
  controlVoiceRecording: {
    type: 'voice_recording_<action>',
    socket: 'V',
    build: (channelId: string, recordingId: string, action: RecordingAction): ClientMessage =>
      ({ type: `voice_recording_${action}`, channel_id: channelId, recording_id: recordingId }),
  } satisfies Row<[string, string, RecordingAction]>,
} as const;

export type ClientMessageName = keyof typeof CLIENT_MESSAGES;

const COMMANDS: ReadonlyMap<string, string> = new Map(
  Object.values(CLIENT_MESSAGES).flatMap((r): Array<[string, string]> => ('command' in r && r.command ? [[r.type, r.command]] : [])),
);

/** The command name of a message type: the table's, else the type upper-cased. */
export function commandFor(type: string): string {
  return COMMANDS.get(type) ?? type.toUpperCase();
}

// --- events ------------------------------------------------------------------------------------

type Participants = { participants?: string[] };
type ReactionList = Array<{ emoji: string; count: number; userIds?: string[]; user_ids?: string[] }>;
type MiniUser = { id?: string; username?: string; nickname?: string; avatarUrl?: string };

/** The events of the chat socket with the fields their handlers read (all optional on the wire). */
export interface ChatEvents {
  message: { message?: unknown };
  message_error: { channelId?: string; clientMessageId?: string; error?: string };
  message_edited: { channelId?: string; messageId?: string; content?: string; editedAt?: string };
  message_deleted: { channelId?: string; messageId?: string; discussionParentId?: string; commentCount?: number };
  message_pinned: { channelId?: string; messageId?: string };
  message_unpinned: { channelId?: string; messageId?: string };
  message_action_failed: { channelId?: string; messageId?: string; action?: string; emoji?: string };
  reaction_update: { channelId?: string; messageId?: string; emoji?: string; userId?: string; action?: string; reactions?: ReactionList };
  mention: { mentionedBy?: unknown; channelId?: string; serverId?: string; serverName?: string; preview?: string; messageId?: string; parentMessageId?: string };
  poll_vote_update: { messageId?: string } & Record<string, unknown>;
  discussion_comment_added: { channelId?: string; parentMessageId?: string; commentCount?: number; message?: unknown };
  discussion_comment_notification: { channelId?: string; parentMessageId?: string; serverId?: string; serverName?: string; commentedBy?: unknown; preview?: string; messageId?: string };
  channel_read: { channelId?: string; readerUserId?: string; readerUsername?: string; readAt?: string };
  channel_read_self: { channelId?: string };
  typing: { channel_id?: string; username?: string };
  recording: { channel_id?: string; username?: string };
  activity: { channel_id?: string; username?: string; activity?: string };
  dm_message: { payload?: unknown } & Participants;
  dm_message_edited: { payload?: unknown } & Participants;
  dm_message_deleted: { messageId?: string } & Participants;
  dm_conversation_cleared: Participants;
  dm_read: { readerUserId?: string; readAt?: string };
  dm_read_self: { otherUserId?: string };
  dm_reaction_update: { messageId?: string; emoji?: string; userId?: string; action?: string; reactions?: ReactionList } & Participants;
  dm_message_pinned: { messageId?: string; pinnedBy?: string } & Participants;
  dm_message_unpinned: { messageId?: string } & Participants;
  dm_message_listened: { messageId?: string; voiceListenedAt?: string } & Participants;
  dm_action_failed: { messageId?: string; emoji?: string; action?: string } & Participants;
  dm_typing: { userId?: string };
  dm_recording: { userId?: string };
  dm_activity: { userId?: string; activity?: string };
  dm_call_incoming: { payload?: { callerId?: string; callerUsername?: string; channelId?: string } };
  dm_call_ended: { payload?: { channelId?: string } };
  dm_call_declined: { payload?: { channelId?: string } };
  friend_request: { id?: string; from?: MiniUser };
  friend_accept: { user?: MiniUser };
  friend_removed: { userId?: string };
  server_invite: { token?: string; from?: MiniUser; server?: { name?: string } };
  server_updated: { serverId?: string };
  server_pulse_update: { serverId?: string; stats?: unknown; activity?: unknown };
  presence_update: { userId?: string; online?: boolean; status?: string; customStatus?: string; serverId?: string; username?: string; avatarUrl?: string };
  profile_update: { userId?: string; username?: string; nickname?: string; avatarUrl?: string };
  voice_channel_update: { channelId?: string; participants?: unknown[] };
  voice_join_denied: { channelId?: string; voiceSessionId?: string; reason?: string; currentCount?: number; maxParticipants?: number };
  user_blocked_you: { userId?: string };
  user_unblocked_you: { userId?: string };
  session_created: Record<string, unknown>;
  session_revoked: Record<string, unknown>;
  sessions_revoked: Record<string, unknown>;
}

/** The events of the voice socket, read by the call engine. */
export interface VoiceEvents {
  voice_join_denied: { channelId?: string; voiceSessionId?: string; reason?: string; currentCount?: number; maxParticipants?: number };
  voice_server_restarting: Record<string, never>;
  voice_participants: { channelId?: string; voiceSessionId?: string; participants?: unknown[] };
  voice_resynced: { channelId?: string; voiceSessionId?: string; participants?: unknown[] };
  voice_rejoin_required: { channelId?: string; voiceSessionId?: string };
  voice_joined: { channelId?: string; userId?: string; username?: string };
  voice_left: { channelId?: string; userId?: string };
  voice_disconnected: { channelId?: string; userId?: string };
  voice_offer: { channelId?: string; fromUserId?: string; sdp?: string };
  voice_answer: { channelId?: string; fromUserId?: string; sdp?: string };
  voice_ice: { channelId?: string; fromUserId?: string; candidate?: unknown };
  voice_tracks: { channelId?: string; tracks?: Array<{ mid?: string; userId?: string; kind?: string }> };
  voice_screen: { channelId?: string; userId?: string; state?: string; shareId?: string; streamId?: string };
  voice_screen_layers: { channelId?: string; kind?: string; rids?: string[] };
  voice_mute: { channelId?: string; userId?: string; state?: string };
  voice_deafen: { channelId?: string; userId?: string; state?: string };
  voice_hand: { channelId?: string; userId?: string; state?: string };
  voice_force_mute: { channelId?: string; userId?: string; state?: string; reason?: string };
  voice_reaction: { channelId?: string; userId?: string; emoji?: string };
  voice_moderation_denied: { channelId?: string; reason?: string };
  voice_recording_state: { channelId?: string; status?: string; consents?: unknown[] } & Record<string, unknown>;
  voice_recording_error: { channelId?: string; code?: string };
}

export type GatewayEvents = ChatEvents & VoiceEvents;
export type GatewayEventType = keyof GatewayEvents;

/** What every envelope may carry besides its fields. */
export interface EnvelopeMeta {
  event_id?: string;
  journal_cursor?: { scope?: string; sequence?: number };
  scope?: string;
}

export type GatewayEvent<K extends string = string> = { type: K } & EnvelopeMeta &
  (K extends GatewayEventType ? GatewayEvents[K] : Record<string, unknown>);

type Keys<T> = { [K in keyof T]-?: true };
const CHAT: Keys<ChatEvents> = {
  message: true, message_error: true, message_edited: true, message_deleted: true, message_pinned: true, message_unpinned: true,
  message_action_failed: true, reaction_update: true, mention: true, poll_vote_update: true, discussion_comment_added: true,
  discussion_comment_notification: true, channel_read: true, channel_read_self: true, typing: true, recording: true, activity: true,
  dm_message: true, dm_message_edited: true, dm_message_deleted: true, dm_conversation_cleared: true, dm_read: true, dm_read_self: true,
  dm_reaction_update: true, dm_message_pinned: true, dm_message_unpinned: true, dm_message_listened: true, dm_action_failed: true,
  dm_typing: true, dm_recording: true, dm_activity: true, dm_call_incoming: true, dm_call_ended: true, dm_call_declined: true,
  friend_request: true, friend_accept: true, friend_removed: true, server_invite: true, server_updated: true, server_pulse_update: true,
  presence_update: true, profile_update: true, voice_channel_update: true, voice_join_denied: true, user_blocked_you: true,
  user_unblocked_you: true, session_created: true, session_revoked: true, sessions_revoked: true,
};
const VOICE: Keys<VoiceEvents> = {
  voice_join_denied: true, voice_server_restarting: true, voice_participants: true, voice_resynced: true, voice_rejoin_required: true,
  voice_joined: true, voice_left: true, voice_disconnected: true, voice_offer: true, voice_answer: true, voice_ice: true,
  voice_tracks: true, voice_screen: true, voice_screen_layers: true, voice_mute: true, voice_deafen: true, voice_hand: true,
  voice_force_mute: true, voice_reaction: true, voice_moderation_denied: true, voice_recording_state: true, voice_recording_error: true,
};

export const CHAT_EVENT_TYPES = Object.keys(CHAT) as Array<keyof ChatEvents>;
export const VOICE_EVENT_TYPES = Object.keys(VOICE) as Array<keyof VoiceEvents>;

export function isChatEventType(type: unknown): type is keyof ChatEvents {
  return typeof type === 'string' && Object.hasOwn(CHAT, type);
}

export function isVoiceEventType(type: unknown): type is keyof VoiceEvents {
  return typeof type === 'string' && Object.hasOwn(VOICE, type);
}

/** Narrows a normalised envelope to one event type. */
export function isGatewayEvent<K extends GatewayEventType>(value: unknown, type: K): value is GatewayEvent<K> {
  return typeof value === 'object' && value !== null && (value as { type?: unknown }).type === type;
}
