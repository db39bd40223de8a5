import type { CSSProperties } from 'react';
import { PixelMemberAvatar } from '../../brand/PixelArt';
import { generatedAvatarIndex } from './generatedAvatar';

export interface GeneratedAvatarProps {
  seed: string;
  className?: string;
  style?: CSSProperties;
  title?: string;
}

export function GeneratedAvatar({ seed, className, style, title }: GeneratedAvatarProps) {
  const index = generatedAvatarIndex(seed);
  return (
    <span
      className={className}
      title={title}
      data-generated-avatar={index}
      style={{ display: 'block', lineHeight: 0, background: 'transparent', overflow: 'hidden', ...style }}
    >
      <PixelMemberAvatar index={index} size="100%" />
    </span>
  );
}
