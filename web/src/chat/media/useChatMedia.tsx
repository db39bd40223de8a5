// The media viewer and the media library of one chat view. The viewer opens from any file a row
// shows (or from the library) with the message's sender and words; closing it puts the timeline
// back where it was, since the page underneath may have moved while it was covered.

import { useCallback, useRef, useState, type MutableRefObject, type ReactNode } from 'react';
import type { Message } from '../../core/records/message';
import { messageById } from '../../core/records/messageOrder';
import type { User } from '../../core/records/user';
import type { OpenMediaRequest } from '../attachments/types';
import { Lightbox, type LightboxItem } from './Lightbox';
import { MediaLibrary } from './MediaLibrary';
import { lightboxItemsFor } from './viewerItems';

export interface ChatMediaInputs {
  /** Identifies the chat: a new one is a new library. */
  chatId: string;
  messages: readonly Message[];
  users: readonly User[];
  scrollerRef: MutableRefObject<HTMLDivElement | null>;
  hasMoreMessages: boolean;
  /** A page of older history for the library alone, never stored in the timeline. */
  onLoadMoreMedia?: (oldestMessageId: string) => Promise<{ messages: Message[]; hasMore: boolean }>;
}

export interface ChatMedia {
  openMedia: (request: OpenMediaRequest) => void;
  openLibrary: () => void;
  layers: ReactNode;
}

export function useChatMedia(inputs: ChatMediaInputs): ChatMedia {
  const [viewer, setViewer] = useState<{ items: LightboxItem[]; initialIndex: number } | null>(null);
  const [library, setLibrary] = useState(false);
  const savedOffset = useRef<number | null>(null);
  const latest = useRef(inputs);
  latest.current = inputs;

  const openMedia = useCallback((request: OpenMediaRequest) => {
    const { messages, users, scrollerRef } = latest.current;
    savedOffset.current = scrollerRef.current?.scrollTop ?? null;
    setViewer(lightboxItemsFor(request, messageById(messages, request.messageId), users));
  }, []);

  const closeViewer = useCallback(() => {
    setViewer(null);
    const offset = savedOffset.current;
    savedOffset.current = null;
    if (offset === null) return;
    const restore = () => {
      const el = latest.current.scrollerRef.current;
      if (el && Math.abs(el.scrollTop - offset) >= 1) el.scrollTop = offset;
    };
    restore();
    requestAnimationFrame(() => {
      restore();
      requestAnimationFrame(restore);
    });
  }, []);

  const openLibrary = useCallback(() => setLibrary(true), []);
  const closeLibrary = useCallback(() => setLibrary(false), []);

  const layers = (
    <>
      {library ? (
        <MediaLibrary
          key={inputs.chatId}
          messages={inputs.messages}
          onOpenMedia={openMedia}
          onClose={closeLibrary}
          hasMore={inputs.hasMoreMessages}
          onLoadMore={inputs.onLoadMoreMedia}
        />
      ) : null}
      {viewer ? <Lightbox items={viewer.items} initialIndex={viewer.initialIndex} onClose={closeViewer} /> : null}
    </>
  );
  return { openMedia, openLibrary, layers };
}
