// The quality lines of the call views' tooltips.

import type { LinkQuality } from './grade';
import type { LinkStats } from './linkStats';

type T = (key: string, values?: Record<string, unknown>) => string;

const DASH = '—';
const kbps = (bps: number | undefined) => (typeof bps === 'number' && Number.isFinite(bps) ? String(Math.round(bps / 1000)) : DASH);
const pct = (v: number | undefined) => (typeof v === 'number' && Number.isFinite(v) ? v.toFixed(1) : DASH);
const plain = (v: number | undefined) => (typeof v === 'number' && Number.isFinite(v) ? String(Math.round(v)) : DASH);

/** The link's grade once there is one; a record without a link (or not graded yet) has none. */
export function knownLinkQuality(diagnostics: { link?: unknown }): Exclude<LinkQuality, 'unknown'> | null {
  const q = (diagnostics.link as { quality?: unknown } | undefined)?.quality;
  return q === 'good' || q === 'fair' || q === 'poor' ? q : null;
}

export function qualityName(quality: LinkQuality, t: T): string {
  return t(`voiceArea.quality_${quality}`);
}

/** The tooltip's extra lines: the link while graded, the own screen while sharing. */
export function qualityDetailLines(link: LinkStats, t: T): string[] {
  const lines: string[] = [];
  if (link.quality !== 'unknown') {
    lines.push(
      t('voiceArea.qualityDetails', {
        quality: qualityName(link.quality, t),
        down: kbps(link.inbound.bitrateBps),
        downLoss: pct(link.inbound.lossPct),
        up: kbps(link.outbound.bitrateBps),
        upLoss: pct(link.outbound.lossPct),
        rtt: plain(link.rttMs),
      }),
    );
  }
  const s = link.screen;
  if (s.sharing) {
    lines.push(
      t('voiceArea.screenQualityDetails', {
        up: kbps(s.bitrateBps),
        available: kbps(s.availableOutgoingBitrateBps),
        audio: kbps(s.audioBitrateBps),
        mode: s.adaptationLevel,
        layers: s.activeLayers,
        dropped: s.framesDropped,
        firstFrame: plain(s.firstFrameMs),
        videoRecoveries: s.videoRecoveryAttempts,
        audioRecoveries: s.audioRecoveryAttempts,
      }),
    );
  }
  return lines;
}
