// The virtualised list of a channel: opening position, following new messages, older pages as
// the member scrolls up, and jumps to a message.

import { useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MutableRefObject, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { Message } from '../core/records/message';
import type { RoleTag } from '../core/records/server';
import type { User } from '../core/records/user';
import { messageText } from './content/envelope';
import { mentionsMember } from './format/mentions';
import { SpoilerLabelsContext } from './format/MessageText';
import { MessageRow, rowLabels, type MessageRowCallbacks } from './MessageRow';
import type { RowMedia } from './MessageContent';
import { attachmentMargins, useNetworkClass } from './attachments/networkClass';
import type { OpenMediaRequest } from './attachments/types';
import type { VirtualVisibility } from './attachments/visibility';
import type { LiveVotes } from './content/PollCard';
import type { ReadersSummary } from './header/readers';
import { messageById } from '../core/records/messageOrder';
import { decideOpening } from './timeline/opening';
import { estimateMessageRowHeight, isGrouped, layoutMetrics, PRELUDE_ESTIMATE, sameDay, sameMetrics, type TimelineLayoutMetrics } from './timeline/layout';
import { TimelineRowKeys } from './timeline/rowKeys';
import { useBottomPin } from './timeline/useBottomPin';
import styles from './Chat.module.css';

export const OVERSCAN = 8;
export const END_DISTANCE = 180;
export const OPENING_HOLD_MS = 700;
export const FOLLOW_HOLD_MS = 360;

export interface TimelineProps {
  channelId: string;
  messages: readonly Message[];
  currentUser: User;
  usersById: ReadonlyMap<string, User>;
  initialUnreadCount: number;
  hasMoreMessages: boolean;
  loadingMessages: boolean;
  onLoadMore: () => Promise<void>;
  canDeleteMessages: boolean;
  callbacks: MessageRowCallbacks;
  prelude: ReactNode;
  /** A message to show from outside (a notification, a link); `focusRequest` grows with each ask. */
  focusMessageId?: string | null;
  focusRequest?: number;
  /** Rows group only within one calendar day (a conversation); a channel groups across midnight. */
  groupWithinDay?: boolean;
  /** Polls are shown without votes (a direct conversation, where the service keeps none). */
  readOnlyPolls?: boolean;
  /** The day separators' locale when it is not the interface's (a conversation writes them in Russian form). */
  dateLocale?: string;
  /** Opens the media viewer for a file a row shows. */
  onOpenMedia?: (request: OpenMediaRequest) => void;
  /** The latest live vote counts by message id. */
  pollVotes?: Readonly<Record<string, LiveVotes>>;
  /** Given the scrolled element, for a view that keeps its place around an overlay. */
  scrollerRef?: MutableRefObject<HTMLDivElement | null>;
  /** The channel's pinned ids, when the view keeps them apart from the messages' own marks. */
  pinnedIds?: ReadonlySet<string>;
  /** Who read one's own messages, by message id. */
  readers?: Readonly<Record<string, ReadersSummary>>;
  /** Each author's role in the server, by user id. */
  roleTags?: ReadonlyMap<string, RoleTag>;
  /** Told of every jump to a message, for a view that closes its panels then. */
  onJump?: (messageId: string) => void;
}

// One object per state, so a memoised row re-renders only when its own visibility changes.
const VISIBILITY: Record<string, VirtualVisibility> = {
  none: { near: false, warm: false, autoplay: false, playback: false },
  warm: { near: false, warm: true, autoplay: false, playback: false },
  near: { near: true, warm: true, autoplay: false, playback: false },
};

/** How far a row is from the view, against the margins files load and warm their links at. */
export function rowVisibility(start: number, end: number, offset: number, viewport: number, load: number, warm: number): VirtualVisibility {
  const within = (margin: number) => end >= offset - margin && start <= offset + viewport + margin;
  if (within(load)) return VISIBILITY.near!;
  return within(warm) ? VISIBILITY.warm! : VISIBILITY.none!;
}

/** How often and how far apart an outside focus looks for its message before giving up. */
export const FOCUS_TRIES = 8;
export const FOCUS_RETRY_MS = 50;

const nextFrame = (run: () => void) => requestAnimationFrame(run);

function useLayoutMetrics(container: HTMLElement | null): TimelineLayoutMetrics {
  const [metrics, setMetrics] = useState(() => layoutMetrics(typeof window === 'undefined' ? undefined : window.innerWidth, undefined));
  useEffect(() => {
    const update = () => {
      const next = layoutMetrics(window.innerWidth, container?.clientWidth);
      setMetrics((old) => (sameMetrics(old, next) ? old : next));
    };
    update();
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, [container]);
  return metrics;
}

export function Timeline(props: TimelineProps) {
  const { channelId, messages, currentUser } = props;
  const { t, i18n } = useTranslation();
  const scrollRef = useRef<HTMLDivElement>(null);
  const [container, setContainer] = useState<HTMLDivElement | null>(null);
  const metrics = useLayoutMetrics(container);
  const [atBottom, setAtBottom] = useState(true);
  const atBottomRef = useRef(true);
  const [highlighted, setHighlighted] = useState<string | null>(null);
  // The message in edit and its draft live here, above the rows the list mounts and unmounts as
  // the member scrolls: a draft survives its row leaving the view, and one message is in edit.
  const [editingId, setEditingId] = useState<string | null>(null);
  const [editDraft, setEditDraft] = useState('');
  const [boundaryId, setBoundaryId] = useState<string | null>(null);
  // Where the unread part began when the channel opened; it stays marked while the channel is open.
  const [firstUnreadId, setFirstUnreadId] = useState<string | null>(null);
  const opening = useRef({ generation: 0, channelId: '', decided: false, pendingOlder: false, unread: 0 });
  const olderInFlight = useRef(false);
  const openedAtBottomAt = useRef<number | null>(null);
  // The opening position has been applied (the view may follow the end only from then on).
  const openSettled = useRef(false);
  const armed = useRef(true);
  const latest = useRef(props);
  latest.current = props;

  const outerScrollerRef = props.scrollerRef;
  const attachScroller = useCallback((el: HTMLDivElement | null) => {
    scrollRef.current = el;
    if (outerScrollerRef) outerScrollerRef.current = el;
    setContainer(el);
  }, [outerScrollerRef]);

  // Keys are the messages' own, numbered per channel; a message arriving at the end fills a
  // reserved row, so the list keeps its length and key function (see rowKeys.ts).
  const rowKeys = useRef<{ channelId: string; keys: TimelineRowKeys } | null>(null);
  if (rowKeys.current?.channelId !== channelId) rowKeys.current = { channelId, keys: new TimelineRowKeys() };
  const rows = rowKeys.current.keys.update(messages, metrics);
  const estimateSize = useCallback(
    (index: number) => {
      if (index === 0) return PRELUDE_ESTIMATE;
      if (rows.isReserve(index)) return 0;
      const list = latest.current.messages;
      return estimateMessageRowHeight(list[index - 1], list[index - 2], metrics);
    },
    [rows, metrics],
  );
  const getScrollElement = useCallback(() => scrollRef.current, []);
  const virtualizer = useVirtualizer({ count: rows.count, getScrollElement, estimateSize, getItemKey: rows.keyAt, overscan: OVERSCAN });
  // Near the end the end stays put when rows change size; elsewhere the first visible row does.
  // Rows are measured after a layout, which can come before the scroll event of a move the member
  // just made (a scrollbar drag, a jump to the top): the list's own offset is then the old one, and
  // its correction, written from there, would throw the member back where they were and the top
  // would never be reached. So the decision is taken on where the view really is, and when the
  // list lags behind, the correction is applied here from that place instead.
  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = (item, delta, instance: Virtualizer<HTMLDivElement, Element>) => {
    if (fillingOutOfView.current) return false;
    const el = scrollRef.current;
    const known = instance.scrollOffset ?? 0;
    const offset = el ? el.scrollTop : known;
    const viewport = instance.scrollRect?.height ?? 0;
    const nearEnd = !pin.leaving() && instance.getTotalSize() - (offset + viewport) <= END_DISTANCE;
    const adjust = nearEnd ? item.start < offset + viewport : item.start < offset;
    if (!adjust || !el || Math.abs(offset - known) < 1.5) return adjust;
    el.scrollTop = offset + delta;
    return false;
  };

  const distanceFromBottom = () => {
    const el = scrollRef.current;
    return el ? el.scrollHeight - el.clientHeight - el.scrollTop : 0;
  };

  // A message that filled a reserved row out of view is given its estimate, as a row the list had
  // from the start would be, so the scroll bar and the end account for it before it is drawn.
  // Drawn rows are measured by the list itself. The others lie past the drawn range, below a view
  // that is then far from the end, so they never move it.
  const filledUpTo = useRef({ rows, length: messages.length });
  const drawnUpTo = useRef(-1);
  const fillingOutOfView = useRef(false);
  useLayoutEffect(() => {
    const before = filledUpTo.current;
    filledUpTo.current = { rows, length: messages.length };
    if (before.rows !== rows) return;
    fillingOutOfView.current = true;
    try {
      for (let index = Math.max(before.length + 1, drawnUpTo.current + 1); index <= messages.length; index++) {
        if (!virtualizer.itemSizeCache.has(rows.keyAt(index))) virtualizer.resizeItem(index, estimateSize(index));
      }
    } finally {
      fillingOutOfView.current = false;
    }
  }, [rows, messages, virtualizer, estimateSize]);

  const onPinned = useCallback(() => setAtBottom(true), []);
  const onLeaveSettled = useCallback(() => {
    const el = scrollRef.current;
    const bottom = el ? el.scrollHeight - el.clientHeight - el.scrollTop <= END_DISTANCE : true;
    atBottomRef.current = bottom;
    setAtBottom(bottom);
  }, []);
  const pin = useBottomPin({ scrollRootRef: scrollRef, atBottomRef, onPinned, onLeaveSettled });

  /** The end of the list, also as the list's own scroll target while its last rows get measured. */
  const scrollToBottom = useCallback((smooth = false) => {
    const el = scrollRef.current;
    if (!el) return;
    virtualizer.scrollToIndex(latest.current.messages.length, { align: 'end' });
    pin.scrollToBottom(smooth ? 'smooth' : 'auto');
  }, [virtualizer, pin]);

  const scrollToMessage = useCallback((id: string, smooth: boolean): boolean => {
    const index = latest.current.messages.findIndex((m) => m.id === id);
    if (index < 0) return false;
    virtualizer.scrollToIndex(index + 1, { align: 'center', behavior: smooth ? 'smooth' : 'auto' });
    return true;
  }, [virtualizer]);

  // A new channel: a new opening generation, and every row measured afresh.
  useLayoutEffect(() => {
    opening.current = { generation: opening.current.generation + 1, channelId, decided: false, pendingOlder: false, unread: props.initialUnreadCount };
    olderInFlight.current = false;
    openedAtBottomAt.current = null;
    openSettled.current = false;
    armed.current = true;
    setBoundaryId(null);
    setFirstUnreadId(null);
    setEditingId(null);
    virtualizer.measure();
    scrollRef.current?.setAttribute('data-opening-position-pending', 'true');
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [channelId]);

  // Opening: decided once per generation, perhaps after one older page per step.
  useLayoutEffect(() => {
    const state = opening.current;
    if (state.decided || state.pendingOlder || state.channelId !== channelId) return;
    const decision = decideOpening(messages, state.unread, currentUser.id, props.hasMoreMessages);
    if (decision.kind === 'wait') return;
    if (decision.kind === 'older') {
      const generation = state.generation;
      state.pendingOlder = true;
      olderInFlight.current = true;
      props.onLoadMore().catch(() => undefined).finally(() => {
        olderInFlight.current = false;
        if (opening.current.generation === generation) opening.current.pendingOlder = false;
        // The next list decides again.
      });
      return;
    }
    state.decided = true;
    const openedGeneration = state.generation;
    if (decision.kind === 'message') setFirstUnreadId(decision.firstUnreadId);
    const el = scrollRef.current;
    const position = () => (decision.kind === 'bottom' ? scrollToBottom(false) : void scrollToMessage(decision.id, false));
    position();
    nextFrame(() => {
      position();
      nextFrame(() => {
        position();
        if (opening.current.generation === openedGeneration) openSettled.current = true;
        if (el) {
          el.removeAttribute('data-opening-position-pending');
          el.setAttribute('data-opened', decision.kind === 'bottom' ? 'bottom' : decision.id);
        }
        if (decision.kind === 'bottom') {
          pin.scrollToBottomAfterPaint('auto', OPENING_HOLD_MS);
          openedAtBottomAt.current = performance.now();
        }
      });
    });
  });

  // Opened at the bottom while the first page was still loading: pinned again once it is in,
  // unless loading had not begun within the hold, or the member has left the bottom since.
  const loadingSince = useRef<number | null>(props.loadingMessages ? performance.now() : null);
  useEffect(() => {
    if (props.loadingMessages) {
      loadingSince.current ??= performance.now();
      return;
    }
    const started = loadingSince.current;
    const openedAt = openedAtBottomAt.current;
    loadingSince.current = null;
    if (started === null || openedAt === null || started - openedAt > OPENING_HOLD_MS) return;
    openedAtBottomAt.current = null;
    if (atBottomRef.current) pin.scrollToBottomAfterPaint('auto', OPENING_HOLD_MS);
  }, [props.loadingMessages, pin]);

  // Following: a new newest message keeps the view at the bottom when it was there (before the
  // message came) or is one's own; one's own glides down on devices with a fine pointer. The pin is
  // made in the next frame, before its paint: the new row is already placed within the rows kept
  // below the view, several messages in one frame cost one pin, and the layout the pin needs is
  // the one that frame makes anyway.
  const newest = messages[messages.length - 1];
  const newestId = newest?.id;
  const lastNewest = useRef<string | undefined>(newestId);
  useLayoutEffect(() => {
    if (newestId === lastNewest.current) return;
    lastNewest.current = newestId;
    if (!opening.current.decided || opening.current.channelId !== channelId || !newest) return;
    const own = newest.authorId === currentUser.id;
    if (!own && !atBottomRef.current) return;
    pin.followToBottom(own && finePointer() ? 'smooth' : 'auto', FOLLOW_HOLD_MS);
  }, [newestId, newest, currentUser.id, channelId, pin]);

  const onScroll = () => {
    const el = scrollRef.current;
    if (!el) return;
    pin.noteScroll();
    const bottom = !pin.leaving() && distanceFromBottom() <= END_DISTANCE;
    atBottomRef.current = bottom;
    setAtBottom(bottom);
    if (!opening.current.decided || opening.current.pendingOlder) return;
    const threshold = Math.max(560, Math.min(1400, el.clientHeight * 1.5));
    if (el.scrollTop > threshold) {
      armed.current = true;
      return;
    }
    if (!armed.current || olderInFlight.current || !latest.current.hasMoreMessages) return;
    armed.current = false;
    olderInFlight.current = true;
    const firstId = latest.current.messages[0]?.id;
    const generation = opening.current.generation;
    latest.current.onLoadMore().then(() => {
      nextFrame(() => nextFrame(() => {
        if (opening.current.generation !== generation || !firstId) return;
        scrollToMessageTop(firstId);
        setBoundaryId(firstId);
      }));
    }, () => undefined).finally(() => {
      olderInFlight.current = false;
    });
  };

  const scrollToMessageTop = (id: string) => {
    const index = latest.current.messages.findIndex((m) => m.id === id);
    if (index >= 0) virtualizer.scrollToIndex(index + 1, { align: 'start' });
  };

  const jump = useCallback((id: string) => {
    latest.current.onJump?.(id);
    nextFrame(() => {
      const row = document.getElementById(`msg-${id}`);
      if (row) row.scrollIntoView({ block: 'center', behavior: 'smooth' });
      else if (!scrollToMessage(id, true)) return;
      setHighlighted(id);
      setTimeout(() => setHighlighted((current) => (current === id ? null : current)), 2000);
    });
  }, [scrollToMessage]);

  // An outside focus waits for the opening position (which would take the view back to the end)
  // and for the message to be in the list: a few tries each time the list changes, until it is shown.
  const { focusMessageId, focusRequest } = props;
  const focusShown = useRef('');
  useEffect(() => {
    const request = `${focusRequest ?? 0}:${focusMessageId ?? ''}`;
    if (!focusMessageId || focusShown.current === request) return;
    let tries = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = () => {
      const settled = opening.current.decided && !scrollRef.current?.hasAttribute('data-opening-position-pending');
      if (settled && messageById(latest.current.messages, focusMessageId)) {
        focusShown.current = request;
        pin.release();
        jump(focusMessageId);
        return;
      }
      if (++tries < FOCUS_TRIES) timer = setTimeout(attempt, FOCUS_RETRY_MS);
    };
    attempt();
    return () => clearTimeout(timer);
  }, [focusMessageId, focusRequest, messages, jump, pin]);

  const callbacks = useMemo(() => ({ ...props.callbacks, onJumpToMessage: jump, setEditingId, setEditDraft }), [props.callbacks, jump]);
  const labels = useMemo(() => rowLabels(t), [t, i18n.language]);
  const spoilerLabels = useMemo(() => ({ show: t('messageText.spoilerShow'), hidden: t('messageText.spoilerHidden') }), [t, i18n.language]);
  const toLatest = useCallback(() => scrollToBottom(true), [scrollToBottom]);
  const items = virtualizer.getVirtualItems();
  drawnUpTo.current = items.length > 0 ? items[items.length - 1]!.index : -1;
  const dateLocale = props.dateLocale ?? (i18n.language === 'en' ? 'en-US' : 'ru-RU');
  const mentionsMe = useMentionCheck(currentUser);

  // Files load as their rows come near the view, by the margins the device and its connection
  // afford, judged from the list's own positions rather than an observer per file.
  const network = useNetworkClass();
  const margins = useMemo(() => attachmentMargins(network), [network]);
  const loadMargin = parseFloat(margins.attachmentRootMargin);
  const warmMargin = parseFloat(margins.cdnWarmupRootMargin);
  const viewOffset = virtualizer.scrollOffset ?? 0;
  const viewHeight = virtualizer.scrollRect?.height ?? 0;
  // A file that loads changes its row's height: a view at the end stays at the end.
  const onMediaReady = useCallback(() => {
    if (atBottomRef.current && !pin.leaving()) pin.scrollToBottomAfterPaint('auto');
  }, [pin]);
  // Readers strips come and grow under many rows at once when a read is told: a view at the end
  // stays there, held until the rows are measured. Not before the opening position is applied:
  // a view that is to open at the first unread message is not at the end yet.
  const readers = props.readers;
  useLayoutEffect(() => {
    if (readers && openSettled.current && atBottomRef.current && !pin.leaving()) pin.scrollToBottomAfterPaint('auto', FOLLOW_HOLD_MS);
  }, [readers, pin]);
  const onOpenMedia = props.onOpenMedia;
  const media = useMemo<RowMedia>(() => ({ channelId, scrollRootRef: scrollRef, margins, onOpenMedia, onMediaReady }), [channelId, margins, onOpenMedia, onMediaReady]);

  return (
    <SpoilerLabelsContext.Provider value={spoilerLabels}>
      <div className={styles.timelineWrap}>
        <div
          ref={attachScroller}
          className={styles.scroller}
          onScroll={onScroll}
          data-region="timeline"
          data-channel={channelId}
          data-loaded={messages.length}
        >
          <div style={{ height: virtualizer.getTotalSize(), position: 'relative', width: '100%' }}>
            {items.map((item) => {
              const index = item.index;
              if (rows.isReserve(index)) return null;
              const message = index === 0 ? undefined : messages[index - 1];
              const previous = index > 1 ? messages[index - 2] : undefined;
              let content: ReactNode;
              if (!message) content = props.prelude;
              else {
                const newDay = !previous || !sameDay(message, previous);
                const showDate = newDay && !(index === 1 && props.hasMoreMessages) && message.id !== boundaryId;
                content = (
                  <MessageRow
                    message={message}
                    labels={labels}
                    replyTarget={message.replyToId ? messageById(messages, message.replyToId) : undefined}
                    grouped={isGrouped(message, previous) && (!props.groupWithinDay || !newDay)}
                    showDate={showDate}
                    dateLocale={dateLocale}
                    currentUserId={currentUser.id}
                    author={props.usersById.get(message.authorId)}
                    usersById={props.usersById}
                    canDeleteMessages={props.canDeleteMessages}
                    isHighlighted={highlighted === message.id}
                    mentionsMe={message.authorId !== currentUser.id && mentionsMe(message)}
                    firstUnread={message.id === firstUnreadId}
                    isEditing={editingId === message.id}
                    // Only the row in edit sees the draft change: the others stay memoised while it is typed.
                    editDraft={editingId === message.id ? editDraft : ''}
                    callbacks={callbacks}
                    media={media}
                    visibility={rowVisibility(item.start, item.end, viewOffset, viewHeight, loadMargin, warmMargin)}
                    liveVotes={props.pollVotes?.[message.id] ?? null}
                    readOnlyPolls={props.readOnlyPolls ?? false}
                    pinned={props.pinnedIds ? props.pinnedIds.has(message.id) : undefined}
                    readers={props.readers?.[message.id]}
                    roleTag={props.roleTags?.get(message.authorId)}
                  />
                );
              }
              return (
                <div key={`${channelId}:${item.key}`} data-index={index} ref={virtualizer.measureElement} className={styles.item} style={{ transform: `translateY(${item.start}px)` }}>
                  {content}
                </div>
              );
            })}
          </div>
        </div>
        {!atBottom ? <ToLatest onClick={toLatest} /> : null}
      </div>
    </SpoilerLabelsContext.Provider>
  );
}

/** Whether a message names the member, worked out once per message object while the member stays the same. */
function useMentionCheck(user: User): (message: Message) => boolean {
  const { username, nickname } = user;
  return useMemo(() => {
    const seen = new WeakMap<Message, boolean>();
    return (message: Message) => {
      let named = seen.get(message);
      if (named === undefined) seen.set(message, (named = mentionsMember(messageText(message.content), { username, nickname })));
      return named;
    };
  }, [username, nickname]);
}

const finePointer = () => typeof matchMedia === 'function' && matchMedia('(pointer: fine)').matches;

const ToLatest = memo(function ToLatest({ onClick }: { onClick: () => void }) {
  const { t } = useTranslation();
  return (
    <button type="button" className={styles.toLatest} onClick={onClick}>
      ↓ {t('chat.toLatest')}
    </button>
  );
});
