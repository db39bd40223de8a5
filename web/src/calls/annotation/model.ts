// Strokes, their colours and the store a screen tile keeps them in. Pure rules, so they can be
// checked as tables.

export interface Stroke {
  id: string;
  userId: string;
  color: string;
  /** Line width in thousandths of the frame's displayed width. */
  size: number;
  /** Flat x0, y0, x1, y1, … normalised to the video frame (0..1). */
  points: number[];
}

export type AnnotationTool = 'pen' | 'marker' | 'eraser';
export type AnnotationStatus = 'connecting' | 'connected' | 'reconnecting' | 'local';

export const PALETTE = ['#ff5c5c', '#ffd24a', '#4ade80', '#60a5fa', '#e879f9'] as const;
export const SIZES = [2.5, 4, 7] as const;
export const DEFAULT_SIZE = 4;
export const DEFAULT_COLOR = PALETTE[0];
export const TOOLS: readonly AnnotationTool[] = ['pen', 'marker', 'eraser'];

/** A user's own colour, the same on every client: a 31-based hash of the id's UTF-16 units. */
export function defaultColorFor(userId: string): string {
  let h = 0;
  for (let i = 0; i < userId.length; i++) h = (Math.imul(h, 31) + userId.charCodeAt(i)) | 0;
  return PALETTE[Math.abs(h) % PALETTE.length]!;
}

const HEX6 = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i;

/** The translucent, wider form a marker draws with. */
export function markerStyle(color: string, size: number): { color: string; size: number } {
  const m = HEX6.exec(color.trim());
  const rgba = m ? `rgba(${parseInt(m[1]!, 16)}, ${parseInt(m[2]!, 16)}, ${parseInt(m[3]!, 16)}, 0.42)` : color;
  return { color: rgba, size: size * 2.7 };
}

/** Strokes by id in insertion order; a newer version of a stroke keeps its place. */
export class AnnotationStrokeStore {
  private readonly strokes = new Map<string, Stroke>();
  private snapshot: Stroke[] | null = null;
  private readonly subscribers = new Set<() => void>();

  subscribe(run: () => void): () => void {
    this.subscribers.add(run);
    return () => this.subscribers.delete(run);
  }

  list(): Stroke[] {
    this.snapshot ??= [...this.strokes.values()];
    return this.snapshot;
  }

  get(id: string): Stroke | undefined {
    return this.strokes.get(id);
  }

  replaceAll(strokes: readonly Stroke[]): void {
    this.strokes.clear();
    for (const s of strokes) this.strokes.set(s.id, s);
    this.changed();
  }

  upsert(stroke: Stroke): void {
    this.strokes.set(stroke.id, stroke);
    this.changed();
  }

  /** Adds points to a known stroke, or inserts the stroke as given. */
  appendOrInsert(stroke: Stroke): void {
    const known = this.strokes.get(stroke.id);
    this.strokes.set(stroke.id, known ? { ...known, points: [...known.points, ...stroke.points] } : stroke);
    this.changed();
  }

  appendPoints(id: string, points: readonly number[]): boolean {
    const known = this.strokes.get(id);
    if (!known) return false;
    this.strokes.set(id, { ...known, points: [...known.points, ...points] });
    this.changed();
    return true;
  }

  remove(id: string): void {
    if (this.strokes.delete(id)) this.changed();
  }

  /** Every stroke for an empty user id, else that user's strokes. */
  clearUser(userId: string): void {
    let removed = false;
    for (const [id, s] of this.strokes) {
      if (userId === '' || s.userId === userId) removed = this.strokes.delete(id) || removed;
    }
    if (removed) this.changed();
  }

  clear(): void {
    if (this.strokes.size === 0) return;
    this.strokes.clear();
    this.changed();
  }

  private changed(): void {
    this.snapshot = null;
    for (const run of [...this.subscribers]) run();
  }
}

const ERASE_RADIUS_SQ = 0.025 * 0.025;

function segmentDistanceSq(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax;
  const dy = by - ay;
  const len = dx * dx + dy * dy;
  const t = len === 0 ? 0 : Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / len));
  const cx = ax + t * dx - px;
  const cy = ay + t * dy - py;
  return cx * cx + cy * cy;
}

function passesNear(stroke: Stroke, x: number, y: number): boolean {
  const p = stroke.points;
  if (p.length < 2) return false;
  if (p.length < 4) return segmentDistanceSq(x, y, p[0]!, p[1]!, p[0]!, p[1]!) <= ERASE_RADIUS_SQ;
  for (let i = 0; i + 3 < p.length; i += 2) {
    if (segmentDistanceSq(x, y, p[i]!, p[i + 1]!, p[i + 2]!, p[i + 3]!) <= ERASE_RADIUS_SQ) return true;
  }
  return false;
}

/** The newest stroke under the eraser that this user may erase: any for the host, own otherwise. */
export function strokeToErase(strokes: readonly Stroke[], x: number, y: number, userId: string, isHost: boolean): Stroke | undefined {
  for (let i = strokes.length - 1; i >= 0; i--) {
    const s = strokes[i]!;
    if (!isHost && s.userId !== userId) continue;
    if (passesNear(s, x, y)) return s;
  }
  return undefined;
}

/** A random id; crypto.randomUUID needs a secure context, which plain-http test pages are not. */
export function randomId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const h = [...b].map((v) => v.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
