// The screen share's uplink adaptation: each statistics sample moves the share between "high",
// "balanced" and "low" when the link or the encoder cannot keep up, slowly enough that one bad
// sample or one good one does not make the picture flap.

import type { AdaptationLevel, ScreenEncodingPlan } from './encodings';
import type { EncodingPhase } from './layers';

export interface AdaptationState {
  level: AdaptationLevel;
  constrained: number;
  healthy: number;
  /** Time of the last level change; 0 = never. */
  lastChangeAt: number;
  smoothed: number | null;
  budget: number | null;
}

export function initialAdaptation(): AdaptationState {
  return { level: 'high', constrained: 0, healthy: 0, lastChangeAt: 0, smoothed: null, budget: null };
}

export interface AdaptationSample {
  now: number;
  /** The connection's available outgoing bitrate. */
  available?: number | undefined;
  /** The screen's outbound bitrate. */
  outbound?: number | undefined;
  reason: string;
  encoded: number;
  dropped: number;
  phase: EncodingPhase;
  plan: Pick<ScreenEncodingPlan, 'nominal' | 'low' | 'balanced'> | null;
}

export interface AdaptationStep {
  state: AdaptationState;
  /** The level or the budget changed: the sender must be configured again. */
  reconfigure: boolean;
}

const LEVEL_CHANGE_GAP_MS = 10_000;
const DOWN: Record<AdaptationLevel, AdaptationLevel> = { high: 'balanced', balanced: 'low', low: 'low' };
const UP: Record<AdaptationLevel, AdaptationLevel> = { high: 'high', balanced: 'high', low: 'balanced' };

const usable = (n: number | undefined): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0;
const known = (n: number | undefined): n is number => typeof n === 'number' && Number.isFinite(n);

export function adaptScreenUplink(prev: AdaptationState, s: AdaptationSample): AdaptationStep {
  const a = usable(s.available) ? s.available : undefined;
  const smoothed = a === undefined ? prev.smoothed : prev.smoothed === null ? a : Math.round(prev.smoothed * 0.65 + a * 0.35);
  const estimate = a === undefined ? null : smoothed;

  if (s.phase === 'startup') {
    return { state: { ...prev, constrained: 0, healthy: 0, smoothed }, reconfigure: false };
  }

  const nominal = s.plan?.nominal ?? 0;
  const low = s.plan && s.plan.low > 0 ? s.plan.low : 1_500_000;
  const balanced = s.plan && s.plan.balanced > 0 ? s.plan.balanced * 1.06 : 2_400_000;
  const frames = s.encoded + s.dropped;
  const d = frames > 0 ? s.dropped / frames : 0;
  const saturated = estimate === null || !known(s.outbound) || s.outbound >= estimate * 0.7;

  const severe = (saturated && a !== undefined && a < low) || d >= 0.08;
  const threshold = prev.level === 'high' ? Math.max(balanced, nominal * 0.72) : prev.level === 'balanced' ? balanced : low;
  const below = estimate !== null && estimate < threshold;
  const constrained =
    severe || (s.reason === 'bandwidth' && saturated && below) || s.reason === 'cpu' || (saturated && below) || d >= 0.02;
  const up = prev.level === 'low' ? balanced : nominal * 1.1;
  const healthy = !constrained && s.reason !== 'other' && (estimate === null || estimate >= up || !saturated);

  let state: AdaptationState = {
    ...prev,
    smoothed,
    constrained: constrained ? prev.constrained + 1 : 0,
    healthy: healthy ? prev.healthy + 1 : 0,
  };

  const mayChange = prev.lastChangeAt === 0 || s.now - prev.lastChangeAt >= LEVEL_CHANGE_GAP_MS;
  if (mayChange) {
    let level = state.level;
    if ((severe || state.constrained >= 2) && level !== 'low') level = severe ? 'low' : DOWN[level];
    else if ((level === 'low' && state.healthy >= 3) || (level === 'balanced' && state.healthy >= 5)) level = UP[level];
    if (level !== state.level) state = { ...state, level, constrained: 0, healthy: 0, lastChangeAt: s.now };
  }

  let budget = state.level === 'balanced' ? prev.budget : null;
  if (state.level === 'balanced' && estimate !== null && s.reason !== 'cpu' && d < 0.02) {
    const base = nominal > 0 ? Math.min(nominal, estimate * 0.85 - 256_000) : estimate * 0.85 - 256_000;
    budget = Math.max(50_000, Math.floor(base / 100_000) * 100_000);
  }
  state = { ...state, budget };
  return { state, reconfigure: state.level !== prev.level || state.budget !== prev.budget };
}

const PHASE_STEADY_BITRATE = 1_500_000;
const PHASE_STEADY_AFTER_MS = 12_000;

/** "startup" until the link offers 1.5 Mbit/s or 12 s have passed since the share began. */
export function nextEncodingPhase(phase: EncodingPhase, available: number | undefined, now: number, startedAt: number): EncodingPhase {
  if (phase === 'steady') return phase;
  return (usable(available) && available >= PHASE_STEADY_BITRATE) || now - startedAt >= PHASE_STEADY_AFTER_MS ? 'steady' : 'startup';
}
