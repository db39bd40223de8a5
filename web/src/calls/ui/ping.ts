// The connection ping the call views show: the service's health endpoint, timed from request to
// answer, at once and every 8 s; the average of the last four, reset by any failure.

import { useEffect, useState } from 'react';
import { apiBase } from '../../core/http/origin';
import type { PingClass } from './statusRules';
import { qualityDetailLines } from '../quality/texts';
import type { LinkStats } from '../quality/linkStats';

export interface PingState { ms: number | null; offline: boolean; answered: boolean }

export function pingAverage(history: readonly number[]): number | null {
  if (history.length === 0) return null;
  const last = history.slice(-4);
  return Math.round(last.reduce((a, b) => a + b, 0) / last.length);
}

export function pingClass(ms: number | null, offline: boolean): PingClass {
  if (ms === null || offline) return 'offline';
  if (ms >= 300) return 'bad';
  if (ms >= 120) return 'warn';
  return 'good';
}

export function pingText(ms: number | null, offline: boolean, t: (key: string, v?: Record<string, unknown>) => string): string {
  if (ms === null || offline) return t('voiceArea.pingNoConn');
  const cls = pingClass(ms, offline);
  return t(cls === 'bad' ? 'voiceArea.pingBad' : cls === 'warn' ? 'voiceArea.pingWarn' : 'voiceArea.ping', { ms });
}

/** The call views' tooltip: the ping, then the link's and the own screen's quality once known. */
export function callTooltip(ms: number | null, offline: boolean, link: LinkStats | undefined, t: (key: string, v?: Record<string, unknown>) => string): string {
  return [pingText(ms, offline, t), ...(link ? qualityDetailLines(link, t) : [])].join('\n');
}

export function useConnectionPing(enabled: boolean): PingState {
  const [state, setState] = useState<PingState>({ ms: null, offline: false, answered: false });
  useEffect(() => {
    if (!enabled) return undefined;
    let history: number[] = [];
    let alive = true;
    const measure = async () => {
      const started = performance.now();
      try {
        const response = await fetch(`${apiBase()}/health`, { cache: 'no-store', credentials: 'include' });
        if (!alive) return;
        if (!response.ok) throw new Error(String(response.status));
        history = [...history, performance.now() - started].slice(-4);
        setState({ ms: pingAverage(history), offline: false, answered: true });
      } catch {
        if (!alive) return;
        history = [];
        setState({ ms: null, offline: true, answered: true });
      }
    };
    void measure();
    const timer = window.setInterval(() => void measure(), 8000);
    return () => {
      alive = false;
      window.clearInterval(timer);
    };
  }, [enabled]);
  return state;
}
