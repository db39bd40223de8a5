// The screen sender's encodings: the layer table (or scalable coding), the layers the server wants,
// then the uplink adaptation's caps or bandwidth budget.

import { LAYER_IDS, screenLayers, type LayerId, type ScreenSenderParams } from './layers';

export type AdaptationLevel = 'high' | 'balanced' | 'low';

interface Cap {
  maxBitrate: number;
  maxFramerate: number;
}

export const ADAPTATION_CAPS: Record<Exclude<AdaptationLevel, 'high'>, Record<LayerId, Cap>> = {
  balanced: {
    h: { maxBitrate: 1_350_000, maxFramerate: 24 },
    m: { maxBitrate: 700_000, maxFramerate: 24 },
    l: { maxBitrate: 220_000, maxFramerate: 18 },
  },
  low: {
    h: { maxBitrate: 750_000, maxFramerate: 12 },
    m: { maxBitrate: 600_000, maxFramerate: 20 },
    l: { maxBitrate: 150_000, maxFramerate: 10 },
  },
};

const SCALABLE_MODE = 'L3T3_KEY';

type Encoding = RTCRtpEncodingParameters & { scalabilityMode?: string; priority?: RTCPriorityType };

/** The layer an encoding stands for: its own rid, else its position among several, else "h". */
export function layerOf(encoding: Encoding, index: number, count: number): LayerId {
  const rid = encoding.rid;
  if (rid === 'h' || rid === 'm' || rid === 'l') return rid;
  if (rid) return 'h';
  return count > 1 ? (LAYER_IDS[index] ?? 'l') : 'h';
}

export interface ScreenEncodingPlan {
  encodings: Encoding[];
  /** Sum of the active encodings' maximum bitrates before adaptation. */
  nominal: number;
  /** The same sum under the "low" and "balanced" caps. */
  low: number;
  balanced: number;
}

function capped(encodings: readonly Encoding[], count: number, level: Exclude<AdaptationLevel, 'high'>): number {
  let sum = 0;
  encodings.forEach((e, i) => {
    if (e.active === false) return;
    const cap = ADAPTATION_CAPS[level][layerOf(e, i, count)];
    sum += Math.min(e.maxBitrate ?? cap.maxBitrate, cap.maxBitrate);
  });
  return sum;
}

/**
 * New encodings for the screen sender from its current ones. `activeRids` null or empty means
 * every layer; a budget applies only at level "balanced".
 */
export function planScreenEncodings(
  current: readonly RTCRtpEncodingParameters[],
  params: ScreenSenderParams,
  activeRids: ReadonlySet<string> | null,
  level: AdaptationLevel,
  budget: number | null,
): ScreenEncodingPlan {
  const base: Encoding[] = current.length > 0 ? current.map((e) => ({ ...e })) : [{}];
  const count = base.length;
  const table = screenLayers(params);
  const encodings = base.map((e, i) => {
    const out: Encoding = { ...e, priority: 'low' };
    if (e.scalabilityMode) {
      out.scalabilityMode = SCALABLE_MODE;
      out.scaleResolutionDownBy = 1;
      out.maxBitrate = Math.round(params.highBitrate * 1.3);
      out.maxFramerate = params.frameRate;
    } else {
      const layer = table.find((l) => l.rid === layerOf(e, i, count))!;
      out.scaleResolutionDownBy = layer.scaleResolutionDownBy;
      out.maxBitrate = layer.maxBitrate;
      out.maxFramerate = layer.maxFramerate;
    }
    out.active = !activeRids || activeRids.size === 0 || activeRids.has(layerOf(e, i, count));
    return out;
  });

  const nominal = encodings.reduce((sum, e) => sum + (e.active === false ? 0 : (e.maxBitrate ?? 0)), 0);
  const plan: ScreenEncodingPlan = { encodings, nominal, low: capped(encodings, count, 'low'), balanced: capped(encodings, count, 'balanced') };

  if (level === 'balanced' && budget !== null) {
    const factor = nominal > 0 ? Math.min(1, budget / nominal) : 1;
    for (const e of encodings) {
      if (e.active === false) continue;
      e.maxBitrate = Math.floor((e.maxBitrate ?? 0) * factor);
      e.maxFramerate = Math.min(e.maxFramerate ?? 30, 30);
    }
  } else if (level !== 'high') {
    encodings.forEach((e, i) => {
      const cap = ADAPTATION_CAPS[level][layerOf(e, i, count)];
      e.maxBitrate = Math.min(e.maxBitrate ?? cap.maxBitrate, cap.maxBitrate);
      e.maxFramerate = Math.min(e.maxFramerate ?? cap.maxFramerate, cap.maxFramerate);
    });
  }
  return plan;
}
