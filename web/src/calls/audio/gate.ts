// The microphone's noise gate and the outgoing gain, as pure steps over a small state, so the
// rules can be read and tested without an audio graph.

export interface GateState {
  open: boolean;
  hold: number;
  cooldown: number;
}

export const GATE_OPEN_LEVEL = 8;
export const GATE_CLOSE_LEVEL = 3;
export const GATE_HOLD_FRAMES = 20;
export const GATE_REOPEN_COOLDOWN = 25;
/** After joining, unmuting or a new microphone the gate stays open a little longer. */
export const GATE_FRESH_HOLD = 180;
export const GATE_CLOSED_GAIN = 0.12;
export const SPEAKING_LEVEL = 8;

export const openGate = (hold = GATE_HOLD_FRAMES): GateState => ({ open: true, hold, cooldown: 0 });
export const closedGate = (): GateState => ({ open: false, hold: 0, cooldown: 0 });

/** Mean of the analyser's frequency bins (each 0..255). */
export function meanLevel(bins: ArrayLike<number>): number {
  if (bins.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < bins.length; i++) sum += bins[i] ?? 0;
  return sum / bins.length;
}

/** One animation frame of the gate. */
export function stepGate(state: GateState, level: number): GateState {
  if (state.open) {
    if (level >= GATE_OPEN_LEVEL) return { open: true, hold: GATE_HOLD_FRAMES, cooldown: 0 };
    const hold = Math.max(0, state.hold - 1);
    if (hold === 0 && level <= GATE_CLOSE_LEVEL) return { open: false, hold: 0, cooldown: GATE_REOPEN_COOLDOWN };
    return { ...state, hold };
  }
  const cooldown = Math.max(0, state.cooldown - 1);
  if (cooldown === 0 && level >= GATE_OPEN_LEVEL) return { open: true, hold: GATE_HOLD_FRAMES, cooldown: 0 };
  return { ...state, cooldown };
}

export function outgoingGain(input: { muted: boolean; pushToTalk: boolean; gateOpen: boolean; micVolume: number }): number {
  if (input.muted) return 0;
  const full = input.micVolume / 100;
  if (input.pushToTalk) return full;
  return input.gateOpen ? full : full * GATE_CLOSED_GAIN;
}

/**
 * Which microphone track the call sends. The processed one carries the gain and the gate; the raw
 * one is sent where the audio graph cannot be trusted to run (phones, a suspended context).
 */
export function sendsRawTrack(input: { pushToTalk: boolean; rawLive: boolean; mobile: boolean; contextState: string | null }): boolean {
  if (input.pushToTalk || !input.rawLive) return false;
  return input.mobile || input.contextState === null || input.contextState === 'suspended' || input.contextState === 'interrupted';
}

/** Whether a remote voice plays through its own element instead of the audio graph. */
export function fallbackElementPlays(contextState: string | null, deafened: boolean): boolean {
  return !deafened && (contextState === null || contextState === 'suspended' || contextState === 'interrupted');
}

/** An element cannot amplify: volumes above 100 % only take effect through the graph. */
export const elementVolume = (percent: number): number => Math.min(1, Math.max(0, percent / 100));
