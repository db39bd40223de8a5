import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MAX_ICE_RESTARTS, OFFER_TIMEOUT_MS, SignallingSession, type PeerLike } from './signalling';

/** A peer connection that keeps only the signalling state machine and records every call. */
class FakePeer implements PeerLike {
  signalingState = 'stable';
  iceConnectionState = 'new';
  connectionState = 'new';
  remoteDescription: unknown = null;
  calls: string[] = [];
  private offers = 0;
  private readonly listeners = new Map<string, Set<() => void>>();

  async createOffer(options?: { iceRestart?: boolean }) {
    this.calls.push(options?.iceRestart ? 'createOffer(restart)' : 'createOffer');
    return { type: 'offer', sdp: `offer-${++this.offers}` };
  }
  async createAnswer() {
    this.calls.push('createAnswer');
    return { type: 'answer', sdp: 'answer' };
  }
  async setLocalDescription(d?: { type: string; sdp?: string }) {
    this.calls.push(`setLocal(${d?.type})`);
    if (d?.type === 'offer') this.setState('have-local-offer');
    else this.setState('stable');
  }
  async setRemoteDescription(d: { type: string; sdp?: string }) {
    this.calls.push(`setRemote(${d.type})`);
    this.remoteDescription = d;
    this.setState(d.type === 'offer' ? 'have-remote-offer' : 'stable');
  }
  async addIceCandidate(c: unknown) {
    this.calls.push(`addIce(${String(c)})`);
  }
  restartIce() {
    this.calls.push('restartIce');
  }
  addEventListener(type: string, l: () => void) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(l);
  }
  removeEventListener(type: string, l: () => void) {
    this.listeners.get(type)?.delete(l);
  }
  setState(state: string) {
    this.signalingState = state;
    for (const l of [...(this.listeners.get('signalingstatechange') ?? [])]) l();
  }
  ice(state: string, connection = this.connectionState) {
    this.iceConnectionState = state;
    this.connectionState = connection;
    for (const l of [...(this.listeners.get('iceconnectionstatechange') ?? [])]) l();
  }
}

function setup() {
  const pc = new FakePeer();
  const sent: string[] = [];
  const hooks = {
    sendOffer: (sdp: string) => sent.push(`offer:${sdp}`),
    sendAnswer: (sdp: string) => sent.push(`answer:${sdp}`),
    rejoin: vi.fn(),
    clearMediaLines: vi.fn(),
  };
  const session = new SignallingSession(pc, hooks, { set: (run, ms) => setTimeout(run, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) });
  return { pc, sent, hooks, session };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('signalling queue', () => {
  it('answers a server offer after rolling back its own pending offer, then offers its change again', async () => {
    const { pc, sent, session } = setup();
    await session.start();
    expect(sent).toEqual(['offer:offer-1']);
    await session.remoteOffer('server-offer');
    await settle();
    expect(pc.calls).toEqual(['createOffer', 'setLocal(offer)', 'setLocal(rollback)', 'setRemote(offer)', 'createAnswer', 'setLocal(answer)', 'createOffer', 'setLocal(offer)']);
    expect(sent).toEqual(['offer:offer-1', 'answer:answer', 'offer:offer-2']);
  });

  it('runs steps strictly one after another and survives a failing step', async () => {
    const { pc, sent, session } = setup();
    pc.createAnswer = async () => {
      throw new Error('broken');
    };
    void session.remoteOffer('a');
    void session.negotiate();
    await settle();
    // The failed answer left the state at have-remote-offer: the renegotiation waits for stable.
    expect(sent).toEqual([]);
    pc.setState('stable');
    await settle();
    expect(sent).toEqual(['offer:offer-1']);
  });

  it('holds ICE candidates until a remote description and applies them right after it', async () => {
    const { pc, session } = setup();
    session.remoteIce('c1');
    session.remoteIce('c2');
    expect(pc.calls.filter((c) => c.startsWith('addIce'))).toEqual([]);
    await session.start();
    await session.remoteAnswer('answer');
    expect(pc.calls.slice(-3)).toEqual(['setRemote(answer)', 'addIce(c1)', 'addIce(c2)']);
    session.remoteIce('c3');
    expect(pc.calls.at(-1)).toBe('addIce(c3)');
  });

  it('ignores an answer when no own offer is pending', async () => {
    const { pc, session } = setup();
    await session.remoteAnswer('late');
    expect(pc.calls).toEqual([]);
  });

  it('does nothing once closed', async () => {
    const { pc, sent, session } = setup();
    session.close();
    await session.start();
    await session.remoteOffer('x');
    session.remoteIce('c');
    expect(pc.calls).toEqual([]);
    expect(sent).toEqual([]);
  });
});

describe('recovery', () => {
  it.each([
    ['an unanswered offer is repeated once, then the second time-out rejoins', 2, 1],
    ['one time-out repeats the offer without a rejoin', 1, 0],
  ])('%s', async (_name, timeouts, rejoins) => {
    const { sent, hooks, session } = setup();
    await session.start();
    for (let i = 0; i < timeouts; i++) await vi.advanceTimersByTimeAsync(OFFER_TIMEOUT_MS);
    expect(hooks.rejoin).toHaveBeenCalledTimes(rejoins);
    expect(sent).toHaveLength(2);
    expect(session.isClosed).toBe(rejoins > 0);
  });

  it('an answer resets the time-out counter', async () => {
    const { hooks, session } = setup();
    await session.start();
    await vi.advanceTimersByTimeAsync(OFFER_TIMEOUT_MS);
    await session.remoteAnswer('ok');
    await session.negotiate();
    await vi.advanceTimersByTimeAsync(OFFER_TIMEOUT_MS);
    expect(hooks.rejoin).not.toHaveBeenCalled();
  });

  it('ICE disconnected that recovers within 3 s restarts nothing', async () => {
    const { pc, session } = setup();
    await session.start();
    await session.remoteAnswer('a');
    pc.ice('connected', 'connected');
    pc.ice('disconnected', 'disconnected');
    await vi.advanceTimersByTimeAsync(2000);
    pc.ice('connected', 'connected');
    await vi.advanceTimersByTimeAsync(5000);
    expect(pc.calls).not.toContain('restartIce');
  });

  it('failed ICE restarts at once; the third restart becomes a rejoin', async () => {
    const { pc, hooks, session } = setup();
    await session.start();
    await session.remoteAnswer('a');
    pc.ice('failed', 'failed');
    await settle();
    expect(pc.calls.filter((c) => c === 'restartIce')).toHaveLength(1);
    expect(pc.calls).toContain('createOffer(restart)');
    for (let i = 1; i <= MAX_ICE_RESTARTS; i++) {
      await session.remoteAnswer('a');
      // Still unhealthy when the health check runs.
      await vi.advanceTimersByTimeAsync(8000);
    }
    expect(pc.calls.filter((c) => c === 'restartIce')).toHaveLength(MAX_ICE_RESTARTS);
    expect(hooks.rejoin).toHaveBeenCalledTimes(1);
  });
});
