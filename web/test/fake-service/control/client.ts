// The one client of the control port, for every test that did not start the service in its own
// process: browser specs (through Playwright) and desktop tests (through `desktop.mjs`). It loads
// nothing of the service itself, only its types.

import type { ActiveFault, FaultRule } from '../faults';
import type { ConnectionInfo, ConnectionTarget, FrameLogEntry, GatewaySettings } from '../gateway/hub';
import type { LogEntry } from '../service';
import type { Seed, ServerInvitationRow } from '../store';
import type { BoardInfo } from '../whiteboard';

export interface SeedResult {
  users: Record<string, string>;
  servers: Record<string, string>;
}

export interface CallInfo {
  channelId: string;
  members: Array<{ userId: string; voiceSessionId: string; muted: boolean; deafened: boolean }>;
  /** Who has a connection to the media server. */
  media: string[];
}

export interface ServiceState {
  users: Array<{ id: string; email: string; nickname: string; verified: boolean }>;
  sessions: Array<{ token: string; userId: string }>;
  servers: Array<{ id: string; name: string; members: string[] }>;
}

type Call = <T>(method: string, path: string, body?: unknown) => Promise<T>;

function caller(controlOrigin: string, what: string): Call {
  return async <T>(method: string, path: string, body?: unknown): Promise<T> => {
    const init: RequestInit = { method };
    if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers = { 'Content-Type': 'application/json' };
    }
    const response = await fetch(`${controlOrigin}${path}`, init);
    if (!response.ok) throw new Error(`${what} ${method} ${path}: ${response.status} ${await response.text()}`);
    return (await response.json()) as T;
  };
}

function query(values: Record<string, string | number | undefined>): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(values)) if (value !== undefined && value !== '') params.set(key, String(value));
  return params.toString();
}

/** The gateway's controls (/gateway/*). */
export class GatewayControl {
  private readonly call: Call;

  constructor(controlOrigin: string) {
    this.call = caller(controlOrigin, 'fake gateway control');
  }

  publish(scope: string, type: string, data: Record<string, unknown> = {}, options: { toUserIds?: string[]; exceptUserIds?: string[]; ephemeral?: boolean } = {}) {
    return this.call<{ eventId: string; sequence: number }>('POST', '/gateway/publish', { scope, type, data, ...options });
  }
  /** Ends connections without a close frame, or with `code` when given. */
  drop(target: ConnectionTarget & { code?: number; reason?: string } = {}) {
    return this.call<{ dropped: number }>('POST', '/gateway/drop', target);
  }
  redeliver(eventId: string, options: { newId?: boolean; userId?: string } = {}) {
    return this.call<{ delivered: number; eventId: string }>('POST', '/gateway/redeliver', { eventId, ...options });
  }
  withholdAcks(withhold: boolean, userId?: string) {
    return this.call('POST', '/gateway/acks', userId === undefined ? { withhold } : { withhold, userId });
  }
  raw(frame: unknown, target: ConnectionTarget = {}) {
    return this.call<{ sent: number }>('POST', '/gateway/raw', typeof frame === 'string' ? { ...target, text: frame } : { ...target, frame });
  }
  reconnect(reason: string, target: ConnectionTarget = {}) {
    return this.call<{ sent: number }>('POST', '/gateway/reconnect', { ...target, reason });
  }
  /** Forgets sessions so their next RESUME is refused; `live` also tells connected clients now. */
  invalidate(options: { userId?: string; live?: boolean } = {}) {
    return this.call('POST', '/gateway/invalidate', options);
  }
  settings(settings: Partial<GatewaySettings>) {
    return this.call<GatewaySettings>('POST', '/gateway/settings', settings);
  }
  /** Every frame in and out, optionally of one user and after a sequence number. */
  frames(options: { since?: number; userId?: string } = {}) {
    return this.call<FrameLogEntry[]>('GET', `/gateway/frames?${query(options)}`);
  }
  connections() {
    return this.call<ConnectionInfo[]>('GET', '/gateway/connections');
  }
}

/** The calls' controls (/voice/*). */
export class VoiceControl {
  private readonly call: Call;

  constructor(controlOrigin: string) {
    this.call = caller(controlOrigin, 'fake voice control');
  }

  /** The echo bot joins the voice channel's call and plays a sine tone (440 Hz unless given). */
  bot(channelId: string, frequency?: number) {
    return this.call<{ ok: true; userId: string }>('POST', '/voice/bot', frequency === undefined ? { channelId } : { channelId, frequency });
  }
  /** Asks the member to join their call again (`voice_rejoin_required`). */
  rejoin(userId: string) {
    return this.call<{ sent: number }>('POST', '/voice/rejoin', { userId });
  }
  /** What `GET /api/voice-state` reports for a channel, so a published occupancy is not undone by a re-read. */
  occupancy(channelId: string, participants: Array<Record<string, unknown>>) {
    return this.call('POST', '/voice/occupancy', { channelId, participants });
  }
  state() {
    return this.call<CallInfo[]>('GET', '/voice/state');
  }
}

/** The sticker controls (/stickers/*). */
export class StickerControl {
  private readonly call: Call;

  constructor(controlOrigin: string) {
    this.call = caller(controlOrigin, 'fake sticker control');
  }

  /** Packs put straight into the member's library; each item drawn as a coloured tile with its emoji. */
  seed(userId: string, packs: Array<{ title: string; shortName?: string; items: Array<{ emoji?: string; format?: 'static' | 'animated' | 'video'; preview?: boolean }> }>) {
    return this.call<{ packs: Array<{ id: string; title: string; items: Array<{ id: string; fileUrl: string }> }> }>('POST', '/stickers/seed', { userId, packs });
  }

  /** The Telegram account of every import: its two-step password (null: none) and its packs. */
  telegram(account: { password?: string | null; packs?: unknown[] }) {
    return this.call<{ code: string; packs: number }>('POST', '/stickers/telegram', account);
  }
}

/** The whiteboards' controls (/whiteboard/*). */
export class WhiteboardControl {
  private readonly call: Call;

  constructor(controlOrigin: string) {
    this.call = caller(controlOrigin, 'fake whiteboard control');
  }

  boards() {
    return this.call<BoardInfo[]>('GET', '/whiteboard/boards');
  }
  /** Cuts the sockets of one user (or everyone) without a closing handshake. */
  drop(userId?: string) {
    return this.call<{ dropped: number }>('POST', '/whiteboard/drop', userId === undefined ? {} : { userId });
  }
  /** Refuses a user's sockets (503) until held again with `on: false`. */
  hold(userId: string, on = true) {
    return this.call<{ held: string[] }>('POST', '/whiteboard/hold', { userId, on });
  }
}

/** The test controls over HTTP, for tests that did not start the service themselves. */
export class FakeControl {
  readonly gateway: GatewayControl;
  readonly voice: VoiceControl;
  readonly whiteboard: WhiteboardControl;
  readonly stickers: StickerControl;
  private readonly call: Call;

  constructor(readonly controlOrigin: string) {
    this.call = caller(controlOrigin, 'fake service control');
    this.gateway = new GatewayControl(controlOrigin);
    this.voice = new VoiceControl(controlOrigin);
    this.whiteboard = new WhiteboardControl(controlOrigin);
    this.stickers = new StickerControl(controlOrigin);
  }

  health(): Promise<{ ok: true }> {
    return this.call('GET', '/health');
  }
  reset(): Promise<unknown> {
    return this.call('POST', '/reset');
  }
  seed(seed: Seed): Promise<SeedResult> {
    return this.call('POST', '/seed', seed);
  }
  /** The server invites sent to a member as a friend. */
  serverInvitations(userId: string): Promise<ServerInvitationRow[]> {
    return this.call('GET', `/server-invitations?${new URLSearchParams({ userId }).toString()}`);
  }
  /** Writes messages straight into the conversation of two users; answers their ids in order. */
  seedDm(a: string, b: string, messages: Array<{ authorId: string; content: string; timestamp: string; pinnedBy?: string }>): Promise<{ ids: string[] }> {
    return this.call('POST', '/dm/seed', { a, b, messages });
  }
  fault(rule: FaultRule): Promise<{ id: number }> {
    return this.call('POST', '/faults', rule);
  }
  faults(): Promise<ActiveFault[]> {
    return this.call('GET', '/faults');
  }
  clearFaults(): Promise<unknown> {
    return this.call('DELETE', '/faults');
  }
  /** Every request with its headers, optionally after a sequence number and below a path. */
  log(options: { since?: number; path?: string } = {}): Promise<LogEntry[]> {
    return this.call('GET', `/log?${query(options)}`);
  }
  clearLog(): Promise<unknown> {
    return this.call('DELETE', '/log');
  }
  /** Kept for the specs that call it; the same as `voice.occupancy`. */
  voiceOccupancy(channelId: string, participants: Array<Record<string, unknown>>): Promise<unknown> {
    return this.voice.occupancy(channelId, participants);
  }
  state(): Promise<ServiceState> {
    return this.call('GET', '/state');
  }
}
