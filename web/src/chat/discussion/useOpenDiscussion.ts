// Which discussion is open, for the frame around it: it changes when one opens or closes, not
// with every comment, so the frame does not re-render as the thread grows.

import { useSyncExternalStore } from 'react';
import type { DiscussionPart } from './discussionState';

export interface OpenDiscussion {
  channelId: string;
  parentId: string;
}

export function useOpenDiscussion(store: { get(): DiscussionPart; subscribe(listener: () => void): () => void }): OpenDiscussion | null {
  const key = useSyncExternalStore(store.subscribe, () => {
    const open = store.get().discussion;
    return open ? `${open.channelId}\n${open.parentId}` : '';
  });
  if (!key) return null;
  const [channelId = '', parentId = ''] = key.split('\n');
  return { channelId, parentId };
}
