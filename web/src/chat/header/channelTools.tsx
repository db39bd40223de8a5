// What the top of a channel's chat adds to the timeline: the pins (whose set the timeline's index
// marks), a search result shown although it lies beyond the loaded pages, the header with its
// panels, read receipts, and jumps asked for from the header.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Message } from '../../core/records/message';
import { addMessageIfMissing, compareMessages, messageById } from '../../core/records/messageOrder';
import type { User } from '../../core/records/user';
import { ChannelHeader, PinnedBar } from './ChannelHeader';
import { PinsPanel, ReadersPanel, SearchPanel } from './ChannelPanels';
import { headerApi, type HeaderApi } from './headerCalls';
import { shownPins, usePins } from './usePins';
import { useChannelSearch } from './useChannelSearch';
import { useReadReceipts } from './useReadReceipts';

/** Pins and the jumped-to search result: called before the timeline, which shows their list. */
export function useChannelPins(channelId: string, messages: readonly Message[], api: HeaderApi = headerApi) {
  const held = useRef(messages);
  held.current = messages;
  const getMessage = useCallback((id: string) => messageById(held.current, id), []);
  const pins = usePins(channelId, api, getMessage);
  // One search result beyond the loaded pages stays in the list while the channel is open.
  const [shownResult, setShownResult] = useState<Message | null>(null);
  const displayed = useMemo(() => addMessageIfMissing(messages, shownResult), [messages, shownResult]);
  const ids = pins.ids;
  const isPinned = useCallback((m: Message) => ids.has(m.id) && !m.deleted, [ids]);
  const metadataKey = useMemo(() => [...ids].sort().join('|'), [ids]);
  return { pins, displayed, showResult: setShownResult, timelineOptions: { metadataKey, isPinned } };
}

export interface ChannelToolsOptions {
  channel: { id: string; name: string };
  pinsAndResult: ReturnType<typeof useChannelPins>;
  /** The timeline's list and its search of the loaded messages. */
  allMessages: readonly Message[];
  searchLoadedMessages: (query: string, limit: number) => Promise<Message[]>;
  currentUserId: string;
  usersById: ReadonlyMap<string, User>;
  focus: { messageId: string; request: number } | null | undefined;
  onOpenLibrary: () => void;
  onProfileClick?: (userId: string) => void;
  header: {
    onlineCount?: number;
    onMenuClick?: () => void;
    menuVariant?: 'menu' | 'back';
    hideName?: boolean;
    hideActions?: boolean;
    endSlot?: ReactNode;
  };
  api?: HeaderApi;
}

export function useChannelTools(options: ChannelToolsOptions) {
  const { channel, pinsAndResult, usersById } = options;
  const api = options.api ?? headerApi;
  const { pins, showResult } = pinsAndResult;
  const search = useChannelSearch(channel.id, api, options.searchLoadedMessages);
  const receipts = useReadReceipts({ channelId: channel.id, messages: options.allMessages, currentUserId: options.currentUserId, usersById, api });

  // Jumps asked for here and from outside, numbered together so each one is new to the timeline.
  const jumps = useRef(0);
  const outside = options.focus;
  const [focus, setFocus] = useState(() => (outside ? { messageId: outside.messageId, request: ++jumps.current } : null));
  const seenOutside = useRef(outside ? `${outside.request}:${outside.messageId}` : '');
  useEffect(() => {
    const key = outside ? `${outside.request}:${outside.messageId}` : '';
    if (!outside || key === seenOutside.current) return;
    seenOutside.current = key;
    setFocus({ messageId: outside.messageId, request: ++jumps.current });
  }, [outside]);

  const { setOpen: setPinsOpen } = pins;
  const { setOpen: setSearchOpen } = search;
  const jumpTo = useCallback((messageId: string) => {
    setPinsOpen(false);
    setSearchOpen(false);
    setFocus({ messageId, request: ++jumps.current });
  }, [setPinsOpen, setSearchOpen]);
  const closePanels = useCallback(() => {
    setPinsOpen(false);
    setSearchOpen(false);
  }, [setPinsOpen, setSearchOpen]);
  const openResult = useCallback((message: Message) => {
    showResult(message);
    jumpTo(message.id);
  }, [showResult, jumpTo]);

  // Looked up by id rather than read from the timeline's index, which is not ready for a moment
  // after every change of the list: the bar would blink with each new message.
  const loadedPinned = useMemo(() => [...pins.ids]
    .map((id) => messageById(options.allMessages, id))
    .filter((m): m is Message => m !== undefined && !m.deleted)
    .sort(compareMessages), [pins.ids, options.allMessages]);
  const pinned = shownPins(pins.list, loadedPinned);
  // A pin from before the loaded pages is shown the way a search result is, so the jump finds it.
  const allMessages = options.allMessages;
  const openPinned = useCallback((id: string) => {
    const message = pinned.find((m) => m.id === id);
    if (message && !messageById(allMessages, id)) showResult(message);
    jumpTo(id);
  }, [pinned, allMessages, showResult, jumpTo]);

  const toggleSearch = () => {
    const next = !search.open;
    setSearchOpen(next);
    if (next) setPinsOpen(false);
  };
  const togglePins = () => {
    const next = !pins.open;
    setPinsOpen(next);
    if (next) setSearchOpen(false);
  };

  const top = (
    <>
      <ChannelHeader
        name={channel.name}
        {...options.header}
        pinnedCount={pins.ids.size}
        searchOpen={search.open}
        pinsOpen={pins.open}
        onOpenLibrary={options.onOpenLibrary}
        onToggleSearch={toggleSearch}
        onTogglePins={togglePins}
      />
      {options.header.hideActions ? null : <PinnedBar pinned={pinned} onJump={openPinned} />}
      {pins.open ? <PinsPanel pinned={pinned} loading={pins.loading} usersById={usersById} onJump={openPinned} /> : null}
      {search.open ? (
        <SearchPanel
          query={search.query}
          setQuery={search.setQuery}
          clear={search.clear}
          results={search.results}
          loading={search.loading}
          nothingFound={search.nothingFound}
          input={search.input}
          usersById={usersById}
          onOpenResult={openResult}
        />
      ) : null}
      {receipts.panel ? (
        <ReadersPanel
          summary={receipts.panelSummary}
          loading={receipts.panel.loading}
          error={receipts.panel.error}
          usersById={usersById}
          {...(options.onProfileClick ? { onProfileClick: options.onProfileClick } : {})}
          onClose={receipts.closePanel}
        />
      ) : null}
    </>
  );

  return { top, focus, closePanels, pinnedIds: pins.ids, readers: receipts.summaries, togglePin: pins.toggle, openReaders: receipts.openPanel };
}
