// The selected text channel in the signed-in shell: its history loaded through the channel
// messages controller the shell created with its store, its list read from that store, and the
// chat view.

import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { isAppActive, subscribeAppActive } from '../core/activity';
import type { Attachment, Message } from '../core/records/message';
import type { RoleTag } from '../core/records/server';
import type { User } from '../core/records/user';
import { ChatArea } from './ChatArea';
import type { ChannelMessages, ChatCommands, MessageMapState } from './channelMessages';
import type { UploadQuality } from './composer/compress';
import { channelCalls, PAGE_SIZE } from './channelCalls';
import type { LiveVotes } from './content/PollCard';
import type { SendOptions } from './sendFiles';
import { useFocusBeyondPage } from './timeline/useFocusBeyondPage';

/** What the view reads of the shell's store: the channel's list, as it changes. */
export interface ShellStore<S extends MessageMapState> {
  get(): S;
  subscribe(listener: () => void): () => void;
}

export interface ChannelChatProps<S extends MessageMapState> {
  store: ShellStore<S>;
  /** The controller created with the store; it writes the channel's list into it. */
  controller: ChannelMessages;
  socket: ChatCommands | null;
  channel: { id: string; name: string; canSendMessages?: boolean };
  currentUser: User;
  users: readonly User[];
  typingNames: readonly string[];
  recordingNames?: readonly string[];
  activityNames?: Readonly<Record<string, string>>;
  unreadCount: number;
  /** Members of the server online, shown beside a text channel's name. */
  headerOnlineCount?: number;
  canDeleteMessages?: boolean;
  canPinMessages?: boolean;
  /** The header's menu button, where the layout has one (a narrow window's channel drawer). */
  onMenuClick?: () => void;
  /** The phone's channel screen shows a back arrow where the menu would be. */
  menuVariant?: 'menu' | 'back';
  focus?: { messageId: string; request: number } | null;
  /** The latest live vote counts by message id. */
  pollVotes?: Readonly<Record<string, LiveVotes>>;
  /** Opens the sticker import (the picker's action when there is nothing to pick). */
  onOpenStickerImport?: () => void;
  /** Opens a message's discussion; without it the channel has none. */
  onOpenDiscussion?: (message: Message) => void;
  /** Each author's role in the server, by user id. */
  roleTags?: ReadonlyMap<string, RoleTag>;
}

const NO_MESSAGES: Message[] = [];

export function ChannelChat<S extends MessageMapState>({ store, controller, socket, channel, currentUser, users, typingNames, recordingNames, activityNames, unreadCount, headerOnlineCount, canDeleteMessages, canPinMessages, onMenuClick, menuVariant, focus, pollVotes, onOpenStickerImport, onOpenDiscussion, roleTags }: ChannelChatProps<S>) {
  useEffect(() => (socket ? controller.attach(socket) : undefined), [controller, socket]);

  const messages = useSyncExternalStore(store.subscribe, () => store.get().channelMessages[channel.id] ?? NO_MESSAGES);
  const history = useSyncExternalStore(controller.subscribeHistory, () => controller.history(channel.id));

  // The unread count when the channel was opened decides where it opens; reading it clears it.
  const opened = useRef<{ channelId: string; unread: number } | null>(null);
  if (opened.current?.channelId !== channel.id) opened.current = { channelId: channel.id, unread: unreadCount };

  // The channel is read once it is loaded while the member is looking, and again each time the
  // application becomes active with it on screen: what came while the window was away counted as
  // unread, and is seen now.
  useEffect(() => {
    let live = true;
    let loaded = false;
    let first = true;
    void controller.loadChannelHistory(channel.id, true).then(() => {
      loaded = true;
      if (live && isAppActive()) void controller.markLoadedChannelRead(channel.id);
    });
    const stop = subscribeAppActive((active) => {
      // The first call tells the state of the moment, which the load above already looks at.
      if (first) {
        first = false;
        return;
      }
      if (active && loaded && live) void controller.markLoadedChannelRead(channel.id);
    });
    return () => {
      live = false;
      stop();
    };
  }, [controller, channel.id]);

  const id = channel.id;
  const onLoadMore = useCallback(() => controller.handleLoadMore(id), [controller, id]);
  // A message asked for that lies before the loaded pages is brought in first.
  const shownFocus = useFocusBeyondPage(focus ?? null, messages, () => {
    const entry = controller.historySnapshot()[id];
    return { loading: entry?.loading ?? false, loaded: entry !== undefined, hasMore: entry?.hasMore ?? false };
  }, onLoadMore, history);
  const onRetryMessages = useCallback(() => void controller.loadChannelHistory(id, true), [controller, id]);
  const onSendMessage = useCallback((content: string, replyToId: string | null, files?: File | File[], quality?: UploadQuality) => {
    const send: SendOptions = {};
    if (files) send.files = files;
    if (quality) send.quality = quality;
    return controller.handleSendMessage(content, replyToId, id, send);
  }, [controller, id]);
  const onSendSticker = useCallback((attachment: Attachment, replyToId: string | null) => controller.handleSendSticker(attachment, replyToId, id), [controller, id]);
  const onReact = useCallback((messageId: string, emoji: string) => controller.handleChannelReact(id, messageId, emoji), [controller, id]);
  const onUnreact = useCallback((messageId: string, emoji: string) => controller.handleChannelUnreact(id, messageId, emoji), [controller, id]);
  const onEditMessage = useCallback((messageId: string, content: string, expected: string | null) => controller.handleEditChannelMessage(id, messageId, content, expected), [controller, id]);
  const onDeleteMessage = useCallback((messageId: string) => controller.handleDeleteChannelMessage(id, messageId), [controller, id]);
  const onRetryMessage = useCallback((messageId: string) => controller.handleRetryMessage(messageId, id), [controller, id]);
  // The media library pages older history for itself; the timeline keeps what it has.
  const onLoadMoreMedia = useCallback((before: string) => channelCalls.page({ channelId: id, before, limit: PAGE_SIZE }).then((page) => ({ messages: page.messages, hasMore: page.hasMore })), [id]);
  const typingUsers = useMemo(() => typingNames.filter((name) => name !== currentUser.username), [typingNames, currentUser.username]);
  const recordingUsers = useMemo(() => (recordingNames ?? []).filter((name) => name !== currentUser.username), [recordingNames, currentUser.username]);
  const activityUsers = useMemo(() => {
    const others: Record<string, string> = { ...(activityNames ?? {}) };
    delete others[currentUser.username];
    return others;
  }, [activityNames, currentUser.username]);

  return (
    <ChatArea
      key={channel.id}
      channel={channel}
      messages={messages}
      users={users}
      currentUser={currentUser}
      typingUsers={typingUsers}
      recordingUsers={recordingUsers}
      activityUsers={activityUsers}
      onRecording={controller.handleRecording}
      onActivity={controller.handleActivity}
      loadingMessages={history.loading}
      messageError={history.error}
      hasMoreMessages={history.hasMore}
      initialUnreadCount={opened.current.unread}
      canDeleteMessages={canDeleteMessages ?? false}
      canPinMessages={canPinMessages ?? false}
      {...(onMenuClick ? { onMenuClick, ...(menuVariant ? { menuVariant } : {}) } : {})}
      {...(headerOnlineCount !== undefined ? { headerOnlineCount } : {})}
      onLoadMore={onLoadMore}
      onRetryMessages={onRetryMessages}
      onSendMessage={onSendMessage}
      onTyping={controller.handleTyping}
      onSendSticker={onSendSticker}
      onOpenStickerImport={onOpenStickerImport}
      onReact={onReact}
      onUnreact={onUnreact}
      onEditMessage={onEditMessage}
      onDeleteMessage={onDeleteMessage}
      onRetryMessage={onRetryMessage}
      focus={shownFocus}
      pollVotes={pollVotes}
      roleTags={roleTags}
      onLoadMoreMedia={onLoadMoreMedia}
      {...(onOpenDiscussion ? { onOpenDiscussion } : {})}
    />
  );
}
