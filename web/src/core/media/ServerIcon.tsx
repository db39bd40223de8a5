import { GeneratedAvatar } from './GeneratedAvatar';
import { useImageCandidates } from './useImageCandidates';
import { serverIconCandidates } from './urls';

export interface ServerIconProps {
  name: string;
  acronym?: string | null;
  color?: string | null;
  iconUrl?: string | null;
  className?: string;
  loading?: 'eager' | 'lazy';
}

export function ServerIcon({ name, acronym, color, iconUrl, className, loading = 'eager' }: ServerIconProps) {
  const image = useImageCandidates(serverIconCandidates(iconUrl));
  if (image.src === null) {
    return <GeneratedAvatar seed={`${name}:${acronym ?? ''}:${color ?? ''}`} title={name} className={className} />;
  }
  return (
    <img
      key={image.src}
      src={image.src}
      alt={name}
      className={className}
      style={{ display: 'block', width: '100%', height: '100%' }}
      loading={loading}
      fetchPriority={loading === 'lazy' ? 'low' : undefined}
      decoding="async"
      draggable={false}
      onLoad={image.onLoad}
      onError={image.onError}
    />
  );
}
