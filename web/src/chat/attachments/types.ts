import type { RefObject } from 'react';
import type { VirtualVisibility } from './visibility';

/** What a view hands to the media viewer. */
export interface OpenMediaItem {
  src: string;
  kind: 'image' | 'video';
  name: string;
  sizeLabel: string;
}

export interface OpenMediaRequest extends OpenMediaItem {
  items?: OpenMediaItem[];
  initialIndex?: number;
  messageId: string;
}

export interface ViewContext {
  messageId: string;
  onOpenMedia?: (request: OpenMediaRequest) => void;
  onMediaReady?: () => void;
  scrollRootRef?: RefObject<HTMLElement | null>;
  attachmentRootMargin?: string;
  cdnWarmupRootMargin?: string;
  lightweightVideoPreview?: boolean;
  virtualVisibility?: VirtualVisibility;
}
