import type { CSSProperties } from 'react';
import { cx } from './cx';
import { LARGE_AVATARS, MEMBER_AVATARS, PIXEL_GLYPHS, pixelRuns, spriteGrid, type PixelGlyphName, type PixelSprite } from './pixelArt';
import styles from './Brand.module.css';

interface PixelArtProps {
  sprite: PixelSprite;
  /** Pixels; a string (such as "100%") lets the box decide. */
  size?: number | string;
  className?: string;
  style?: CSSProperties;
}

export function PixelArt({ sprite, size, className, style }: PixelArtProps) {
  const { width, height } = spriteGrid(sprite);
  return (
    <svg
      className={cx(styles.pixelArt, className)}
      style={style}
      width={size}
      height={size}
      viewBox={`0 0 ${width} ${height}`}
      shapeRendering="crispEdges"
      aria-hidden="true"
      focusable="false"
    >
      {sprite.background && <rect width={width} height={height} fill={sprite.background} />}
      {pixelRuns(sprite).map((run) => (
        <rect key={`${run.x}.${run.y}`} x={run.x} y={run.y} width={run.width} height={1} fill={run.colour} />
      ))}
    </svg>
  );
}

function pick<T>(list: readonly T[], index: number): T {
  const n = list.length;
  return list[((Math.trunc(index) % n) + n) % n] as T;
}

export function PixelAvatarLarge({ index, size = 36, className }: { index: number; size?: number; className?: string }) {
  return <PixelArt sprite={pick(LARGE_AVATARS, index)} size={size} className={className} />;
}

export function PixelMemberAvatar({ index, size = 32, className, style }: { index: number; size?: number | string; className?: string; style?: CSSProperties }) {
  return <PixelArt sprite={pick(MEMBER_AVATARS, index)} size={size} className={className} style={style} />;
}

export function PixelGlyph({ name, className }: { name: PixelGlyphName; className?: string }) {
  const glyph = PIXEL_GLYPHS[name];
  return <PixelArt sprite={glyph} size={glyph.size} className={className} />;
}
