import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetPageLoadCanaryId } from './canary';
import { DEFAULT_GATEWAY_DISCOVERY } from './discovery';
import { rig, type Rig } from './testSupport';

beforeEach(() => {
  vi.useFakeTimers();
  forgetPageLoadCanaryId();
});
afterEach(() => vi.useRealTimers());

const dispatch = (d: Record<string, unknown>, s?: number) => ({ op: 0, t: String(d.type ?? 'EVENT').toUpperCase(), s, d });

/** Drops the socket and lets the first reconnect timer run (r = 0.5: the base delay of 1 s). */
async function dropAndReconnect(r: Rig): Promise<void> {
  r.socket().drop();
  await vi.advanceTimersByTimeAsync(1000);
}

describe('handshake', () => {
  it.each([
    ['the built-in record (resume not supported)', 2, DEFAULT_GATEWAY_DISCOVERY, { session_id: 's', resume_token: 't' }],
    ['no resume token', 2, undefined, { session_id: 's' }],
    ['no session id', 2, undefined, { resume_token: 't' }],
    ['session, token and resume supported', 6, undefined, { session_id: 's', resume_token: 't' }],
  ] as const)('after a drop, with %s, the client answers HELLO with op %i', async (_name, op, discovery, ready) => {
    const r = rig({}, discovery ? { discovery } : {});
    await r.handshake(ready);
    await dropAndReconnect(r);
    r.socket().open();
    r.socket().receive({ op: 10, d: {} });
    expect(r.socket().sent[0]!.op).toBe(op);
  });

  it('identifies with the client properties and resumes with the session, sequence and cursors', async () => {
    const r = rig();
    const first = await r.handshake({ session_id: 'sess-1', resume_token: 'tok-1', journal_cursors: { 'user:u1': 3 } });
    expect(first.sent[0]).toEqual({ op: 2, d: {
      properties: { client: 'web', platform: 'Linux x86_64', build: 'production' },
      capabilities: ['legacy_payload_compat', 'realtime_journal_v1', 'realtime_journal_replay_v1'],
    } });
    first.receive(dispatch({ type: 'friend_removed', userId: 'u2', event_id: 'e1', journal_cursor: { scope: 'user:u1', sequence: 4 } }, 7));
    await dropAndReconnect(r);
    r.socket().open();
    r.socket().receive({ op: 'hello', d: {} });
    expect(r.socket().sent[0]).toEqual({ op: 6, d: {
      session_id: 'sess-1', resume_token: 'tok-1', seq: 7,
      capabilities: ['legacy_payload_compat', 'realtime_journal_v1', 'realtime_journal_replay_v1'], journal_cursors: { 'user:u1': 4 },
    } });
  });

  it('RESUMED without cursors keeps them; READY replaces the session and merges its cursors', async () => {
    const r = rig();
    const journal = r.client.gatewayRecovery.journal;
    const first = await r.handshake({ session_id: 'a', resume_token: 'ta', journal_cursors: { x: 5 } });
    first.receive({ op: 0, t: 'RESUMED', d: {} });
    expect(journal.snapshot()).toEqual({ x: 5 });
    first.receive({ op: 0, t: 'RESUMED', d: { journal_cursors: { y: 2, z: 'no' } } });
    expect(journal.snapshot()).toEqual({ y: 2 });
    first.receive({ op: 0, t: 'READY', s: 3, d: { session_id: 'b', resume_token: 'tb', journal_cursors: { w: 1 } } });
    expect(journal.snapshot()).toEqual({ w: 1 });
    expect(r.client.gatewayRecovery).toMatchObject({ sessionId: 'b', resumeToken: 'tb', lastSequence: 3 });
  });

  it('INVALID_SESSION forgets the session and identifies again on the same socket', async () => {
    const r = rig();
    await r.handshake();
    await dropAndReconnect(r);
    const socket = r.socket();
    socket.open();
    socket.receive({ op: 10, d: {} });
    expect(socket.ops()).toEqual([6]);
    socket.receive({ op: 9, d: { resumable: false } });
    expect(socket.ops()).toEqual([6, 2]);
    expect(r.client.gatewayRecovery.sessionId).toBe('');
    socket.receive({ op: 0, t: 'READY', d: { session_id: 'sess-2', resume_token: 'tok-2' } });
    expect(r.client.isReady()).toBe(true);
  });

  it('takes timings from HELLO and beats at the new interval', async () => {
    const r = rig();
    await r.settle();
    const socket = r.socket();
    socket.open();
    socket.receive({ op: 10, d: { heartbeat_interval: 1500.9, connection_max_age: -1, resume_timeout: 'x' } });
    socket.receive({ op: 0, t: 'READY', d: {} });
    expect(r.client.productGateway).toMatchObject({ heartbeatIntervalMs: 1500, connectionMaxAgeMs: 330000, resumeTimeoutMs: 120000 });
    const beats = () => socket.ops().filter((op) => op === 1).length;
    expect(beats()).toBe(1);
    socket.receive({ op: 11 });
    await vi.advanceTimersByTimeAsync(1500);
    expect(beats()).toBe(2);
  });
});

describe('events', () => {
  it('a redelivered event id is handled once, but its cursor still counts', async () => {
    const r = rig();
    const socket = await r.handshake();
    const seen: unknown[] = [];
    r.client.onEvent('message_pinned', (e) => seen.push(e.messageId));
    socket.receive(dispatch({ type: 'message_pinned', messageId: 'm1', event_id: 'e1', journal_cursor: { scope: 'channel:c', sequence: 1 } }));
    socket.receive(dispatch({ type: 'message_pinned', messageId: 'm1', event_id: 'e1', journal_cursor: { scope: 'channel:c', sequence: 2 } }));
    socket.receive(dispatch({ type: 'message_pinned', messageId: 'm2', event_id: 'e2' }));
    expect(seen).toEqual(['m1', 'm2']);
    expect(r.client.gatewayRecovery.journal.snapshot()).toEqual({ 'channel:c': 2 });
  });

  it('hands messages to onMessage, error texts to a toast, and survives bad frames and failing handlers', async () => {
    const r = rig();
    const socket = await r.handshake();
    const messages: unknown[] = [];
    const errors: unknown[] = [];
    r.client.onMessage(() => { throw new Error('handler fault'); });
    r.client.onMessage((m) => messages.push(m));
    r.client.onEvent('message_error', (e) => errors.push(e.clientMessageId));
    socket.receive('{not json');
    socket.receive({ op: 99, d: {} });
    socket.receive({ op: 'nonsense' });
    socket.receive({ op: 2, d: {} });
    socket.receive({ type: 'message', message: { id: 'plain' } });
    socket.receive(dispatch({ type: 'message', message: { id: 'm1' } }));
    socket.receive(dispatch({ type: 'message_error', error: 'content is too long', clientMessageId: 'cm1' }));
    socket.receive({ op: 22, d: { code: 'not a member of this channel' } });
    socket.receive({ op: 22, d: {} });
    expect(messages).toEqual([{ id: 'plain' }, { id: 'm1' }]);
    expect(errors).toEqual(['cm1']);
    expect(r.toasts).toEqual([['server:content is too long', 'error'], ['server:not a member of this channel', 'error'], ['wsErr.sendFail', 'error']]);
    expect(socket.closedWith).toBeNull();
  });

  it('SUBSCRIPTION_READY moves its scope forward', async () => {
    const r = rig();
    const socket = await r.handshake();
    socket.receive({ op: 23, d: { scope: 'channel:c', journal_cursor: 12 } });
    expect(r.client.gatewayRecovery.journal.snapshot()).toEqual({ 'channel:c': 12 });
  });
});

describe('sending', () => {
  it('queues while not ready and gives up on the 201st message with a toast', async () => {
    const r = rig();
    await r.settle();
    for (let i = 0; i < 200; i++) expect(r.client.sendTyping(`c${i}`)).toBe(true);
    expect(r.client.sendTyping('c200')).toBe(false);
    expect(r.toasts).toEqual([['wsErr.notReconnected', 'error']]);
    const socket = await r.handshake();
    const typing = socket.sent.filter((f) => f.d.command === 'TYPING_START').map((f) => f.d.payload!.channel_id);
    expect(typing).toEqual(Array.from({ length: 200 }, (_, i) => `c${i}`));
  });

  it('serialises a frame once, so a queued command keeps its request id', async () => {
    const r = rig();
    await r.settle();
    r.client.sendReactionAdd('c', 'm', '👍');
    const socket = await r.handshake();
    expect(socket.sent.find((f) => f.d.command === 'REACTION_ADD')).toEqual({
      op: 20, d: { request_id: 'req-1', command: 'REACTION_ADD', payload: { channel_id: 'c', message_id: 'm', emoji: '👍' } },
    });
  });

  it('a message whose send throws goes first at the next ready, ahead of older queued ones', async () => {
    const r = rig();
    const socket = await r.handshake();
    socket.failSends = true;
    expect(r.client.sendTyping('first')).toBe(true);
    socket.drop();
    r.client.sendTyping('second');
    await vi.advanceTimersByTimeAsync(1000);
    const next = await r.handshake();
    expect(next.sent.filter((f) => f.op === 20 && f.d.command === 'TYPING_START').map((f) => f.d.payload!.channel_id)).toEqual(['first', 'second']);
  });

  it('ready steps: subscriptions replayed, presence, focused DM, then the queue (subscriptions made meanwhile go twice)', async () => {
    const r = rig();
    const first = await r.handshake();
    r.client.subscribe('c1');
    r.client.subscribeScope(' server:s1 ');
    r.client.setFocusedDmUserId('u9');
    first.drop();
    r.client.subscribe('c2');
    await vi.advanceTimersByTimeAsync(1000);
    const second = await r.handshake();
    const afterReady = second.sent.slice(second.sent.findIndex((f) => f.op === 1) + 1);
    expect(afterReady.map((f) => (f.op === 20 ? f.d.command : f.op === 12 ? `sub:${String(f.d.channel_id ?? f.d.scope)}` : f.op === 3 ? `presence:${String(f.d.state)}` : f.op))).toEqual([
      'sub:c1', 'sub:c2', 'sub:server:s1', 'presence:active', 'FOCUS_DM', 'sub:c2',
    ]);
    expect(afterReady.find((f) => f.d.command === 'FOCUS_DM')!.d.payload).toEqual({ channel_id: 'u9' });
  });

  it('presence is sent only while ready and never queued', async () => {
    const r = rig({}, { visible: false });
    await r.settle();
    r.client.setPresenceActive(true);
    const socket = await r.handshake();
    expect(socket.sent.filter((f) => f.op === 3)).toEqual([{ op: 3, d: { state: 'active' } }]);
  });

  it('after destroy nothing is sent, queued or reconnected', async () => {
    const r = rig();
    const socket = await r.handshake();
    r.client.destroy();
    expect(socket.closedWith).toEqual({ code: 1000, reason: 'client destroyed' });
    expect(r.client.sendTyping('c')).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.sockets).toHaveLength(1);
  });

  it('wake: a ready client refreshes the focused DM and beats; a waiting one reconnects now', async () => {
    const r = rig();
    const socket = await r.handshake();
    socket.sent.length = 0;
    r.client.wake();
    expect(socket.sent.map((f) => f.op)).toEqual([20, 1]);
    socket.receive({ op: 7, d: { reason: 'CONNECTION_ROTATION' } });
    r.client.wake();
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.sockets).toHaveLength(2);
  });
});

describe('voice socket', () => {
  it('stays idle until its first send, and drops signalling while not ready', async () => {
    const r = rig({ transport: 'voice', lazy: true });
    await r.settle();
    expect(r.sockets).toHaveLength(0);
    expect(r.client.sendVoiceOffer('c', 'server', 'sdp')).toBe(false);
    await r.settle();
    expect(r.sockets).toHaveLength(0);
    expect(r.client.voiceJoin('c', 'v1')).toBe(true);
    await r.settle();
    expect(r.sockets).toHaveLength(1);
    expect(r.socket().url).toMatch(/^wss:\/\/chat\.example\/api\/gateway\/voice\/connect\?/);
    expect(r.socket().protocols).toEqual([]);
  });

  it('stamps voice messages with the channel\'s session and forgets only that session\'s queued frames', async () => {
    const r = rig({ transport: 'voice', lazy: true });
    r.client.voiceJoin('c1', 'v1');
    r.client.voiceJoin('c2', 'v2');
    r.client.sendVoiceMute('c1', 'on');
    r.client.sendVoiceMute('c2', 'on');
    r.client.sendVoiceHand('c1', 'on');
    r.client.forgetVoiceSession('c1');
    const socket = await r.handshake();
    const voice = socket.sent.filter((f) => f.op === 20 && f.d.command !== 'FOCUS_DM').map((f) => [f.d.command, f.d.payload!.voice_session_id]);
    expect(voice).toEqual([['VOICE_JOIN', 'v2'], ['VOICE_MUTE', 'v2']]);
    expect(r.client.isCurrentVoiceSession({ channelId: 'c2' })).toBe(true);
    expect(r.client.isCurrentVoiceSession({ channelId: 'c2', voiceSessionId: 'old' })).toBe(false);
    expect(r.client.isCurrentVoiceSession({ channelId: 'c1' })).toBe(false);
  });
});

