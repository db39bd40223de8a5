import { describe, expect, it } from 'vitest';
import { GatewaySession } from './session';

function session(setup: (s: GatewaySession) => void = () => undefined, presence = true): GatewaySession {
  const s = new GatewaySession(presence);
  setup(s);
  return s;
}

describe('session replay', () => {
  it.each<[string, (s: GatewaySession) => void, unknown[]]>([
    ['nothing subscribed', () => undefined, []],
    ['channels before scopes, each in the order it was taken', (s) => {
      s.subscribedScopes.add('server:s1');
      s.subscribedChannels.add('c2');
      s.subscribedChannels.add('c1');
    }, [{ op: 12, d: { channel_id: 'c2' } }, { op: 12, d: { channel_id: 'c1' } }, { op: 12, d: { scope: 'server:s1' } }]],
    ['trimmed, once each, empty ones left out', (s) => {
      for (const c of ['c1', ' c1 ', '  ', '']) s.subscribedChannels.add(c);
      for (const c of [' server:s1', 'server:s1 ', '']) s.subscribedScopes.add(c);
    }, [{ op: 12, d: { channel_id: 'c1' } }, { op: 12, d: { scope: 'server:s1' } }]],
    ['an unsubscribed channel is not replayed', (s) => {
      s.subscribedChannels.add('c1');
      s.subscribedChannels.add('c2');
      s.subscribedChannels.delete('c1');
    }, [{ op: 12, d: { channel_id: 'c2' } }]],
  ])('subscriptions: %s', (_name, setup, frames) => {
    expect(session(setup).subscriptionFrames()).toEqual(frames);
  });

  it.each([
    [true, { op: 3, d: { state: 'active' } }],
    [false, { op: 3, d: { state: 'inactive' } }],
  ])('presence active %s', (active, frame) => {
    expect(session(() => undefined, active).presenceFrame()).toEqual(frame);
  });

  it.each([
    [null, { type: 'focus_dm', channel_id: '' }],
    ['u9', { type: 'focus_dm', channel_id: 'u9' }],
  ])('focused conversation %s', (userId, message) => {
    expect(session((s) => void (s.focusedDmUserId = userId)).focusedDmMessage()).toEqual(message);
  });
});

describe('voice sessions', () => {
  const withCall = (s: GatewaySession) => s.joinVoice('c1', 'v1');

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['a voice message gets the channel\'s session', { type: 'voice_mute', channel_id: 'c1', state: 'on' }, { type: 'voice_mute', channel_id: 'c1', state: 'on', voice_session_id: 'v1' }],
    ['its own session id wins', { type: 'voice_leave', channel_id: 'c1', voice_session_id: 'v0' }, { type: 'voice_leave', channel_id: 'c1', voice_session_id: 'v0' }],
    ['an empty own id is replaced', { type: 'voice_hand', channel_id: 'c1', voice_session_id: '' }, { type: 'voice_hand', channel_id: 'c1', voice_session_id: 'v1' }],
    ['a channel without a call is left alone', { type: 'voice_mute', channel_id: 'c2' }, { type: 'voice_mute', channel_id: 'c2' }],
    ['a voice message without a channel is left alone', { type: 'voice_leave' }, { type: 'voice_leave' }],
    ['other messages are left alone', { type: 'typing_start', channel_id: 'c1' }, { type: 'typing_start', channel_id: 'c1' }],
  ])('%s', (_name, message, stamped) => {
    expect(session(withCall).withVoiceSession(message as { type: string })).toEqual(stamped);
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    ['the channel\'s session named', { channelId: 'c1', voiceSessionId: 'v1' }, true],
    ['no session named', { channelId: 'c1' }, true],
    ['an empty session named', { channelId: 'c1', voiceSessionId: '' }, true],
    ['a null session', { channelId: 'c1', voiceSessionId: null }, true],
    ['an older session', { channelId: 'c1', voiceSessionId: 'v0' }, false],
    ['a channel without a call', { channelId: 'c2' }, false],
    ['no channel', {}, false],
  ])('an event with %s is current: %s', (_name, event, current) => {
    expect(session(withCall).isCurrentVoiceSession(event)).toBe(current);
  });

  it('forgetting a call drops its queued frames and keeps the others', () => {
    const s = session((x) => {
      x.joinVoice('c1', 'v1');
      x.joinVoice('c2', 'v2');
    });
    s.enqueue({ text: 'a', voiceSessionId: 'v1' });
    s.enqueue({ text: 'b', voiceSessionId: 'v2' });
    s.enqueue({ text: 'c' });
    s.forgetVoiceSession('c1');
    s.forgetVoiceSession('c9');
    expect(s.voiceSessionOf('c1')).toBeUndefined();
    expect(s.voiceSessionOf('c2')).toBe('v2');
    const written: string[] = [];
    s.flushPendingSends((t) => (written.push(t), true));
    expect(written).toEqual(['b', 'c']);
  });
});

describe('pending queue', () => {
  it('keeps up to its limit and refuses the next', () => {
    const s = new GatewaySession(true, 3);
    expect([1, 2, 3, 4].map((i) => s.enqueue({ text: String(i) }))).toEqual([true, true, true, false]);
    expect(s.pendingCount).toBe(3);
  });

  it.each<[string, number, string[], string[]]>([
    ['every write succeeds', Infinity, ['1', '2', '3'], []],
    ['the second write fails', 1, ['1'], ['2', '3']],
    ['the first write fails', 0, [], ['1', '2', '3']],
  ])('flush when %s: the rest stays in order', (_name, writable, written, left) => {
    const s = session();
    for (const t of ['1', '2', '3']) s.enqueue({ text: t });
    const out: string[] = [];
    let budget = writable;
    s.flushPendingSends((t) => (budget-- > 0 ? (out.push(t), true) : false));
    expect(out).toEqual(written);
    const rest: string[] = [];
    s.flushPendingSends((t) => (rest.push(t), true));
    expect(rest).toEqual(left);
  });

  it('the unwritten rest goes ahead of what was queued during the flush, and a failed send goes first', () => {
    const s = session();
    s.enqueue({ text: 'old-1' });
    s.enqueue({ text: 'old-2' });
    s.flushPendingSends((t) => {
      s.enqueue({ text: `during-${t}` });
      return false;
    });
    s.enqueueFirst({ text: 'failed' });
    const out: string[] = [];
    s.flushPendingSends((t) => (out.push(t), true));
    expect(out).toEqual(['failed', 'old-1', 'old-2', 'during-old-1']);
  });
});
