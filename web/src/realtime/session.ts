// What a gateway session has to carry across connections: the channels and scopes it listens to,
// the member's presence and focused conversation, the voice session of each call, and the
// messages written while no connection was ready. Each ready hands these to the new socket.
//
// Nothing here touches a socket; the client passes in how to write.

import { CLIENT_MESSAGES, type ClientMessage } from './catalogue';
import { Op, type JsonObject } from './frames';

export const MAX_PENDING_SENDS = 200;

/** A message serialized once, when it was sent, so a queued command keeps its request id. */
export interface PendingSend {
  text: string;
  voiceSessionId?: string;
}

function cleaned(values: Iterable<string>): string[] {
  return [...new Set([...values].map((v) => v.trim()).filter((v) => v !== ''))];
}

export class GatewaySession {
  readonly subscribedChannels = new Set<string>();
  readonly subscribedScopes = new Set<string>();
  readonly voiceSessions = new Map<string, string>();
  focusedDmUserId: string | null = null;
  presenceActive: boolean;
  private pendingSends: PendingSend[] = [];

  constructor(presenceActive: boolean, readonly maxPendingSends = MAX_PENDING_SENDS) {
    this.presenceActive = presenceActive;
  }

  // --- voice sessions ----------------------------------------------------------------------------

  joinVoice(channelId: string, voiceSessionId: string): void {
    this.voiceSessions.set(channelId, voiceSessionId);
  }

  /** Drops the channel's voice session and every queued frame that belongs to it. */
  forgetVoiceSession(channelId: string): void {
    const sessionId = this.voiceSessions.get(channelId);
    this.voiceSessions.delete(channelId);
    if (sessionId === undefined) return;
    this.pendingSends = this.pendingSends.filter((p) => p.voiceSessionId !== sessionId);
  }

  voiceSessionOf(channelId: string): string | undefined {
    return this.voiceSessions.get(channelId);
  }

  /** A voice event is ours when the channel has a session and the event names none or that one. */
  isCurrentVoiceSession(event: { channelId?: unknown; voiceSessionId?: unknown }): boolean {
    const current = typeof event.channelId === 'string' ? this.voiceSessions.get(event.channelId) : undefined;
    if (!current) return false;
    return event.voiceSessionId === undefined || event.voiceSessionId === null || event.voiceSessionId === '' || event.voiceSessionId === current;
  }

  /** A `voice_*` message for a channel carries its own session id, else the channel's. */
  withVoiceSession(message: ClientMessage): ClientMessage {
    if (!message.type.startsWith('voice_') || typeof message.channel_id !== 'string') return message;
    const own = message.voice_session_id;
    const sessionId = typeof own === 'string' && own !== '' ? own : this.voiceSessions.get(message.channel_id);
    return sessionId === undefined ? message : { ...message, voice_session_id: sessionId };
  }

  // --- what each ready sends again ---------------------------------------------------------------

  /** Channels, then scopes, each once, trimmed, empty ones left out. */
  subscriptionFrames(): JsonObject[] {
    return [
      ...cleaned(this.subscribedChannels).map((channelId) => ({ op: Op.SUBSCRIBE, d: { channel_id: channelId } })),
      ...cleaned(this.subscribedScopes).map((scope) => ({ op: Op.SUBSCRIBE, d: { scope } })),
    ];
  }

  presenceFrame(): JsonObject {
    return { op: Op.PRESENCE_UPDATE, d: { state: this.presenceActive ? 'active' : 'inactive' } };
  }

  focusedDmMessage(): ClientMessage {
    return CLIENT_MESSAGES.setFocusedDmUserId.build(this.focusedDmUserId);
  }

  // --- the queue of messages waiting for a ready ------------------------------------------------

  /** False when the queue is full and the message is not kept. */
  enqueue(pending: PendingSend): boolean {
    if (this.pendingSends.length >= this.maxPendingSends) return false;
    this.pendingSends.push(pending);
    return true;
  }

  /** A message whose write failed goes ahead of everything queued. */
  enqueueFirst(pending: PendingSend): void {
    this.pendingSends.unshift(pending);
  }

  get pendingCount(): number {
    return this.pendingSends.length;
  }

  /**
   * Writes the queue in order until a write fails; the unwritten rest goes back in front of
   * whatever `write` itself queued meanwhile.
   */
  flushPendingSends(write: (text: string) => boolean): void {
    if (this.pendingSends.length === 0) return;
    const batch = this.pendingSends;
    this.pendingSends = [];
    for (let i = 0; i < batch.length; i++) {
      if (write(batch[i]!.text)) continue;
      this.pendingSends = [...batch.slice(i), ...this.pendingSends];
      return;
    }
  }

  clearPendingSends(): void {
    this.pendingSends = [];
  }
}
