import type { CSSProperties } from 'react';
import { GeneratedAvatar } from './GeneratedAvatar';
import { useImageCandidates } from './useImageCandidates';
import { avatarCandidates } from './urls';

export interface UserAvatarProps {
  userId?: string | null;
  username?: string | null;
  avatarUrl?: string | null;
  color?: string | null;
  className?: string;
  style?: CSSProperties;
  title?: string;
}

export function UserAvatar({ userId, username, avatarUrl, color, className, style, title }: UserAvatarProps) {
  const image = useImageCandidates(avatarCandidates(avatarUrl));
  const name = username ?? '';
  if (image.src === null) {
    return (
      <GeneratedAvatar
        seed={`${userId || name}:${name}:${color ?? ''}`}
        title={title || name || undefined}
        className={className}
        style={style}
      />
    );
  }
  return (
    <img
      key={image.src}
      src={image.src}
      alt={title || name}
      title={title}
      className={className}
      // A caller's class sizes the picture; without one it fills its place.
      style={{ display: 'block', ...(className ? {} : { width: '100%', height: '100%' }), objectFit: 'cover', ...style }}
      loading="eager"
      decoding="async"
      draggable={false}
      data-avatar-source="custom"
      onLoad={image.onLoad}
      onError={image.onError}
    />
  );
}
