// Paints strokes onto a 2D context; shared by the tile, the overlay and the floating preview.

import { toBox, type FrameView } from './geometry';
import type { Stroke } from './model';

/** Paints in box pixels; the caller has scaled the context for the device pixel ratio. */
export function paintStrokes(ctx: CanvasRenderingContext2D, strokes: readonly Stroke[], view: FrameView, unit: number): void {
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.shadowColor = 'rgba(0,0,0,.45)';
  ctx.shadowBlur = 1.5;
  for (const s of strokes) {
    const p = s.points;
    if (p.length < 2) continue;
    ctx.strokeStyle = s.color;
    ctx.lineWidth = Math.max(1, s.size * unit);
    ctx.beginPath();
    const [x0, y0] = toBox(view, p[0]!, p[1]!);
    ctx.moveTo(x0, y0);
    if (p.length < 4) {
      ctx.lineTo(x0 + 0.01, y0);
    } else {
      let [px, py] = [x0, y0];
      for (let i = 2; i + 1 < p.length; i += 2) {
        const [x, y] = toBox(view, p[i]!, p[i + 1]!);
        ctx.quadraticCurveTo(px, py, (px + x) / 2, (py + y) / 2);
        [px, py] = [x, y];
      }
      ctx.lineTo(px, py);
    }
    ctx.stroke();
  }
}
