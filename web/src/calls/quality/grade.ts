// The call's link grade, from round-trip time, loss and jitter in both directions.

export type LinkQuality = 'good' | 'fair' | 'poor' | 'unknown';

export interface GradeInput {
  rttMs?: number | undefined;
  inLoss?: number | undefined;
  inJitter?: number | undefined;
  outLoss?: number | undefined;
  outJitter?: number | undefined;
}

const measured = (v: number | undefined): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;

export function gradeLink(g: GradeInput): LinkQuality {
  const values = [g.rttMs, g.inLoss, g.inJitter, g.outLoss, g.outJitter];
  if (!values.some(measured)) return 'unknown';
  const v = (x: number | undefined) => (measured(x) ? x : 0);
  const rtt = v(g.rttMs);
  const loss = Math.max(v(g.inLoss), v(g.outLoss));
  const jitter = Math.max(v(g.inJitter), v(g.outJitter));
  if (rtt >= 400 || loss >= 8 || jitter >= 60) return 'poor';
  if (rtt >= 180 || loss >= 3 || jitter >= 30) return 'fair';
  return 'good';
}
