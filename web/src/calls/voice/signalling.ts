// Offers, answers and ICE candidates of one peer connection to the media server, and the way the
// connection is brought back after network trouble.
//
// Every step that touches a session description runs on one strictly serial queue, so a server
// offer, an own renegotiation and an ICE restart can never interleave. A step that fails does not
// stop the queue. Once the session is closed (the connection was replaced or the call ended), no
// queued step and no timer does anything.

export interface PeerLike {
  readonly signalingState: string;
  readonly iceConnectionState: string;
  readonly connectionState: string;
  readonly remoteDescription: unknown;
  createOffer(options?: { iceRestart?: boolean }): Promise<{ type: string; sdp?: string }>;
  createAnswer(): Promise<{ type: string; sdp?: string }>;
  setLocalDescription(description?: { type: string; sdp?: string }): Promise<void>;
  setRemoteDescription(description: { type: string; sdp?: string }): Promise<void>;
  addIceCandidate(candidate: unknown): Promise<void>;
  restartIce(): void;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
}

export interface TimerApi {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const browserTimers: TimerApi = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface SignallingHooks {
  sendOffer(sdp: string): void;
  sendAnswer(sdp: string): void;
  /** The connection cannot be saved in place: join again with the same session. */
  rejoin(): void;
  /** A remote description is about to be applied: the old media-line map no longer holds. */
  clearMediaLines(): void;
  /** The connection came up (again). */
  onConnected?(): void;
}

export const OFFER_TIMEOUT_MS = 7000;
export const DISCONNECTED_GRACE_MS = 3000;
export const RESTART_RETRY_MS = 350;
export const RESTART_HEALTH_CHECK_MS = 8000;
export const MAX_ICE_RESTARTS = 2;
export const MAX_OFFER_TIMEOUTS = 2;

type OfferKind = 'renegotiate' | 'restart';

export function isHealthy(pc: Pick<PeerLike, 'iceConnectionState' | 'connectionState'>): boolean {
  return (pc.iceConnectionState === 'connected' || pc.iceConnectionState === 'completed')
    && pc.connectionState !== 'failed' && pc.connectionState !== 'disconnected';
}

export class SignallingSession {
  private chain: Promise<void> = Promise.resolve();
  private closed = false;
  private pendingIce: unknown[] = [];
  private offerTimer: unknown = null;
  private offerKind: OfferKind = 'renegotiate';
  private offerTimeouts = 0;
  private restarts = 0;
  private restartTimer: unknown = null;
  private healthTimer: unknown = null;
  private retryTimer: unknown = null;
  private waitingForStable = false;
  private readonly listeners: Array<[string, () => void]> = [];

  constructor(
    readonly pc: PeerLike,
    private readonly hooks: SignallingHooks,
    private readonly timers: TimerApi = browserTimers,
  ) {
    this.listen('iceconnectionstatechange', () => this.onIceState());
    this.listen('connectionstatechange', () => this.onConnectionState());
  }

  get isClosed(): boolean {
    return this.closed;
  }

  /** Counters, for diagnostics and tests. */
  get counters(): { restarts: number; offerTimeouts: number; pendingIce: number } {
    return { restarts: this.restarts, offerTimeouts: this.offerTimeouts, pendingIce: this.pendingIce.length };
  }

  /** Runs `step` after every earlier step, unless the session has closed by then. */
  enqueue(step: () => Promise<void> | void): Promise<void> {
    const run = this.chain.then(async () => {
      if (!this.closed) await step();
    });
    this.chain = run.catch(() => undefined);
    return this.chain;
  }

  /** The first offer of a new connection. */
  start(): Promise<void> {
    return this.negotiate();
  }

  /** Offers the current outgoing tracks again (after any change of them). */
  negotiate(): Promise<void> {
    return this.enqueue(async () => {
      if (this.pc.signalingState !== 'stable') {
        this.waitForStable();
        return;
      }
      await this.sendOwnOffer('renegotiate');
    });
  }

  remoteOffer(sdp: string): Promise<void> {
    return this.enqueue(async () => {
      let rolledBack = false;
      if (this.pc.signalingState === 'have-local-offer') {
        this.cancelOfferTimeout();
        this.offerTimeouts = 0;
        await this.pc.setLocalDescription({ type: 'rollback' });
        rolledBack = true;
      }
      if (this.pc.signalingState !== 'stable') return;
      this.hooks.clearMediaLines();
      await this.pc.setRemoteDescription({ type: 'offer', sdp });
      await this.flushIce();
      const answer = await this.pc.createAnswer();
      await this.pc.setLocalDescription(answer);
      if (this.closed) return;
      this.hooks.sendAnswer(answer.sdp ?? '');
      // The member's own changes still have to reach the server.
      if (rolledBack) this.timers.set(() => void this.negotiate(), 0);
    });
  }

  remoteAnswer(sdp: string): Promise<void> {
    return this.enqueue(async () => {
      if (this.pc.signalingState !== 'have-local-offer') return;
      this.hooks.clearMediaLines();
      await this.pc.setRemoteDescription({ type: 'answer', sdp });
      this.cancelOfferTimeout();
      this.offerTimeouts = 0;
      await this.flushIce();
    });
  }

  remoteIce(candidate: unknown): void {
    if (this.closed) return;
    if (this.pc.remoteDescription) {
      this.pc.addIceCandidate(candidate).catch(() => undefined);
      return;
    }
    this.pendingIce.push(candidate);
  }

  /** Asks for a new ICE session; the third attempt in a row becomes a rejoin instead. */
  restartIce(): void {
    if (this.closed || isHealthy(this.pc)) return;
    if (this.restarts >= MAX_ICE_RESTARTS) {
      this.close();
      this.hooks.rejoin();
      return;
    }
    void this.enqueue(async () => {
      try {
        if (isHealthy(this.pc)) return;
        if (this.pc.signalingState === 'have-local-offer') {
          this.cancelOfferTimeout();
          await this.pc.setLocalDescription({ type: 'rollback' });
        }
        if (this.pc.signalingState !== 'stable') {
          this.retryRestart();
          return;
        }
        this.restarts += 1;
        this.pc.restartIce();
        await this.sendOwnOffer('restart', true);
        this.clearTimer('healthTimer');
        this.healthTimer = this.timers.set(() => {
          this.healthTimer = null;
          if (!this.closed && !isHealthy(this.pc)) this.restartIce();
        }, RESTART_HEALTH_CHECK_MS);
      } catch {
        this.retryRestart();
      }
    });
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.cancelRecoveryTimers();
    this.cancelOfferTimeout();
    for (const [type, listener] of this.listeners) this.pc.removeEventListener(type, listener);
    this.pendingIce = [];
  }

  // --- internals -----------------------------------------------------------------------------

  private listen(type: string, listener: () => void): void {
    this.pc.addEventListener(type, listener);
    this.listeners.push([type, listener]);
  }

  private async sendOwnOffer(kind: OfferKind, iceRestart = false): Promise<void> {
    const offer = await this.pc.createOffer(iceRestart ? { iceRestart: true } : undefined);
    await this.pc.setLocalDescription(offer);
    if (this.closed) return;
    this.hooks.sendOffer(offer.sdp ?? '');
    this.startOfferTimeout(kind);
  }

  private waitForStable(): void {
    if (this.waitingForStable) return;
    this.waitingForStable = true;
    const onChange = () => {
      if (this.closed) {
        this.pc.removeEventListener('signalingstatechange', onChange);
        return;
      }
      if (this.pc.signalingState !== 'stable') return;
      this.pc.removeEventListener('signalingstatechange', onChange);
      this.waitingForStable = false;
      void this.negotiate();
    };
    this.pc.addEventListener('signalingstatechange', onChange);
  }

  private async flushIce(): Promise<void> {
    const held = this.pendingIce;
    this.pendingIce = [];
    for (const candidate of held) await this.pc.addIceCandidate(candidate).catch(() => undefined);
  }

  private startOfferTimeout(kind: OfferKind): void {
    this.cancelOfferTimeout();
    this.offerKind = kind;
    this.offerTimer = this.timers.set(() => {
      this.offerTimer = null;
      if (this.closed || this.pc.signalingState !== 'have-local-offer') return;
      this.offerTimeouts += 1;
      if (this.offerTimeouts >= MAX_OFFER_TIMEOUTS) {
        this.close();
        this.hooks.rejoin();
        return;
      }
      const again = this.offerKind;
      void this.enqueue(async () => {
        if (this.pc.signalingState === 'have-local-offer') await this.pc.setLocalDescription({ type: 'rollback' });
        if (again === 'restart') this.restartIce();
        else void this.negotiate();
      });
    }, OFFER_TIMEOUT_MS);
  }

  private cancelOfferTimeout(): void {
    this.clearTimer('offerTimer');
  }

  private retryRestart(): void {
    this.clearTimer('retryTimer');
    this.retryTimer = this.timers.set(() => {
      this.retryTimer = null;
      this.restartIce();
    }, RESTART_RETRY_MS);
  }

  private scheduleRestart(ms: number): void {
    if (this.restartTimer !== null) {
      if (ms !== 0) return;
      this.clearTimer('restartTimer');
    }
    this.restartTimer = this.timers.set(() => {
      this.restartTimer = null;
      this.restartIce();
    }, ms);
  }

  private cancelRecoveryTimers(): void {
    this.clearTimer('restartTimer');
    this.clearTimer('healthTimer');
    this.clearTimer('retryTimer');
  }

  private clearTimer(name: 'offerTimer' | 'restartTimer' | 'healthTimer' | 'retryTimer'): void {
    if (this[name] !== null) this.timers.clear(this[name]);
    this[name] = null;
  }

  private onIceState(): void {
    if (this.closed) return;
    const state = this.pc.iceConnectionState;
    if (state === 'failed') this.scheduleRestart(0);
    else if (state === 'disconnected') this.scheduleRestart(DISCONNECTED_GRACE_MS);
    else if (isHealthy(this.pc)) {
      this.clearTimer('restartTimer');
      this.clearTimer('healthTimer');
      this.restarts = 0;
    }
  }

  private onConnectionState(): void {
    if (this.closed) return;
    const state = this.pc.connectionState;
    if (state === 'failed') this.scheduleRestart(0);
    else if (state === 'connected') this.hooks.onConnected?.();
    else if (state === 'closed') {
      this.cancelRecoveryTimers();
      this.cancelOfferTimeout();
    }
  }
}
