// How much the timeline loads ahead of the viewport, by what the device and its connection can
// afford. Re-read when the pointer, the width or the connection changes.

import { useEffect, useState } from 'react';

export type NetworkClass = 'constrained' | 'balanced' | 'standard';

export interface NetworkFacts {
  saveData: boolean;
  connectionType: string;
  touchPrimary: boolean;
  width: number;
  deviceMemory: number | null;
}

export function networkClass(f: NetworkFacts): NetworkClass {
  const type = f.connectionType.toLowerCase();
  const smallMemory = f.deviceMemory !== null && f.deviceMemory <= 4;
  const narrow = f.width <= 900;
  if (f.saveData || type.includes('2g') || ((f.touchPrimary || narrow) && smallMemory)) return 'constrained';
  if (f.touchPrimary || narrow || smallMemory || type.includes('3g')) return 'balanced';
  return 'standard';
}

export interface AttachmentMargins {
  attachmentRootMargin: string;
  cdnWarmupRootMargin: string;
  videoAutoplayRootMargin: string;
  lightweightVideoPreview: boolean;
}

const LOAD: Record<NetworkClass, number> = { constrained: 96, balanced: 180, standard: 520 };
const WARM: Record<NetworkClass, number> = { constrained: 480, balanced: 720, standard: 1100 };

export function attachmentMargins(kind: NetworkClass): AttachmentMargins {
  return {
    attachmentRootMargin: `${LOAD[kind]}px 0px`,
    cdnWarmupRootMargin: `${WARM[kind]}px 0px`,
    videoAutoplayRootMargin: '0px',
    lightweightVideoPreview: kind !== 'standard',
  };
}

interface Connection extends EventTarget {
  saveData?: boolean;
  effectiveType?: string;
  type?: string;
}

export const TOUCH_QUERY = '(hover: none), (pointer: coarse)';

function readFacts(): NetworkFacts {
  const nav = navigator as Navigator & { connection?: Connection; deviceMemory?: number };
  const connection = nav.connection;
  return {
    saveData: connection?.saveData === true,
    connectionType: connection?.effectiveType ?? connection?.type ?? '',
    touchPrimary: typeof matchMedia === 'function' && matchMedia(TOUCH_QUERY).matches,
    width: window.innerWidth,
    deviceMemory: typeof nav.deviceMemory === 'number' ? nav.deviceMemory : null,
  };
}

export function useNetworkClass(): NetworkClass {
  const [kind, setKind] = useState<NetworkClass>(() => networkClass(readFacts()));
  useEffect(() => {
    const update = () => setKind(networkClass(readFacts()));
    const queries = typeof matchMedia === 'function' ? [matchMedia(TOUCH_QUERY), matchMedia('(max-width: 900px)')] : [];
    const connection = (navigator as Navigator & { connection?: Connection }).connection;
    for (const query of queries) query.addEventListener?.('change', update);
    connection?.addEventListener?.('change', update);
    window.addEventListener('resize', update);
    return () => {
      for (const query of queries) query.removeEventListener?.('change', update);
      connection?.removeEventListener?.('change', update);
      window.removeEventListener('resize', update);
    };
  }, []);
  return kind;
}
