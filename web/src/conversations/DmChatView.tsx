// The screen of one direct conversation: the other member in the header with their presence, the
// pinned bar, search, the profile panel, the timeline and the composer (or the blocked bar). It
// keeps only what it shows; every change goes through the conversation controller.

import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { Attachment, Message } from '../core/records/message';
import type { StickerPick } from '../stickers/StickerPicker';
import { addMessageIfMissing } from '../core/records/messageOrder';
import type { User } from '../core/records/user';
import { UserAvatar } from '../core/media/UserAvatar';
import type { MessageRowCallbacks } from '../chat/MessageRow';
import { Composer } from '../chat/composer/Composer';
import type { UploadQuality } from '../chat/composer/compress';
import { messagePreview } from '../chat/preview';
import { Timeline } from '../chat/Timeline';
import { useChatTimelineMessages } from '../chat/timeline/useChatTimelineMessages';
import { useChatMedia } from '../chat/media/useChatMedia';
import { useTaskEditor } from '../chat/content/useTaskEditor';
import { structuredContent } from '../chat/content/structured';
import { DmProfilePanel } from './DmProfilePanel';
import { useDmSearch } from './useDmSearch';
import { ActivityIndicator } from '../chat/activity/ActivityIndicator';
import { activityLine } from '../chat/activity/activityLine';
import { useActivityAnnouncements, useSendingActivity, type SendingActivity } from '../chat/activity/useActivityAnnouncements';
import { PlaybackScopeContext, type PlaybackScope } from '../chat/playback/usePlaybackItem';
import chat from '../chat/Chat.module.css';
import styles from './DmChatView.module.css';

export interface DmChatViewProps {
  userId: string;
  /** The other member with their presence resolved; null while unknown. */
  user: User | null;
  presence: { status: string; customStatus?: string };
  messages: readonly Message[];
  currentUser: User;
  isFriend: boolean;
  blockedByMe: boolean;
  blockedByThem: boolean;
  typing: boolean;
  recording?: boolean;
  /** What the other member is sending ("photo", "video", "document", "sticker"), if anything. */
  activity?: string | undefined;
  historyLoaded: boolean;
  loadingMessages: boolean;
  hasMoreMessages: boolean;
  /** A message to show, asked for from outside; `request` grows with every ask. */
  focus: { messageId: string; request: number } | null;
  /** The conversation's call is joined or joining: the call button stays usable during a block. */
  callActive: boolean;
  /** The call's stage, when the call code shows one for this conversation. */
  callStage?: ReactNode;
  onBack?: () => void;
  /** The mobile layout: a shorter placeholder. */
  narrow?: boolean;
  onStartCall: () => void;
  onLoadMore: () => Promise<void>;
  onSend: (content: string, files: File | File[] | undefined, replyToId: string | null, quality: UploadQuality) => boolean;
  onRetry: (messageId: string) => void;
  onEdit: (messageId: string, content: string, expectedEditedAt: string | null) => Promise<boolean>;
  onDelete: (messageId: string) => void;
  onClear: (scope: 'me' | 'everyone') => void;
  onToggleReaction: (messageId: string, emoji: string, mine: boolean) => void;
  onTogglePin: (messageId: string, pinned: boolean) => void;
  onTyping: () => void;
  onRecording?: () => void;
  onActivity?: (kind: SendingActivity) => void;
  /** The first playback of the other member's voice message. */
  onListened?: (messageId: string) => void;
  /** The service's search in this conversation; `signal` aborts it when a newer query starts. */
  onSearch: (query: string, signal: AbortSignal) => Promise<Message[]>;
  /** An older page for the media library, not put into the timeline. */
  onLoadMoreMedia: (oldestMessageId: string) => Promise<{ messages: Message[]; hasMore: boolean }>;
  onBlock: () => void;
  onUnblock: () => void;
  onAddFriend: () => void;
  /** Sends a picked sticker (its attachment) with the reply being written. */
  onSendSticker?: (attachment: Attachment, replyToId: string | null) => boolean;
  /** The sticker picker's import action. */
  onOpenStickerImport?: () => void;
}

const PINNED_PREVIEW = 80;

/** The placeholder of a member the shell does not know yet. */
export function placeholderUser(userId: string): User {
  return { id: userId, username: userId.slice(0, 8), nickname: '', status: 'offline', avatarColor: '#52525b' } as User;
}

export function DmChatView(props: DmChatViewProps) {
  const { t, i18n } = useTranslation();
  const { userId, currentUser } = props;
  const other = props.user ?? placeholderUser(userId);
  const name = other.nickname || other.username;
  const [replyingTo, setReplyingTo] = useState<Message | null>(null);
  const [profileOpen, setProfileOpen] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const [chosen, setChosen] = useState<Message | null>(null);
  const [tasksOnly, setTasksOnly] = useState(false);
  const [dragDepth, setDragDepth] = useState(0);
  const [dropped, setDropped] = useState<{ files: readonly File[]; request: number } | null>(null);
  const [focus, setFocus] = useState<{ messageId: string; request: number } | null>(null);
  const blocked = props.blockedByMe || props.blockedByThem;

  // Another conversation starts clean: panels, search, the chosen result and the reply.
  useEffect(() => {
    setReplyingTo(null);
    setProfileOpen(false);
    setSearchOpen(false);
    setChosen(null);
    setFocus(null);
    setTasksOnly(false);
    setDropped(null);
  }, [userId]);

  // My messages read from the service carry no send state: they are delivered, and read or not.
  const delivered = useMemo(() => props.messages.map((m) => (m.authorId === currentUser.id && !m.status ? { ...m, status: 'sent' as const } : m)), [props.messages, currentUser.id]);
  const displayed = useMemo(() => {
    const all = addMessageIfMissing(delivered, chosen);
    return tasksOnly ? all.filter((m) => !m.deleted && structuredContent(m.content)?.kind === 'tasks') : all;
  }, [delivered, chosen, tasksOnly]);
  const timeline = useChatTimelineMessages(displayed, { resetKey: userId });
  const usersById = useMemo(() => new Map<string, User>([[currentUser.id, currentUser], [other.id, other]]), [currentUser, other]);
  const pinned = useMemo(() => props.messages.filter((m) => m.pinnedBy && !m.deleted), [props.messages]);
  const newestPinned = pinned[pinned.length - 1];

  const search = useDmSearch(props.messages, props.onSearch, searchOpen);
  const focusOn = useCallback((messageId: string) => setFocus((f) => ({ messageId, request: (f?.request ?? 0) + 1 })), []);
  // A request from outside (a notification, a link) is one more jump, made once per request.
  const outside = props.focus;
  useEffect(() => {
    if (outside) focusOn(outside.messageId);
  }, [outside?.messageId, outside?.request, focusOn]); // eslint-disable-line react-hooks/exhaustive-deps

  const latest = useRef(props);
  latest.current = props;
  const people = useMemo(() => [...usersById.values()], [usersById]);
  const scrollerRef = useRef<HTMLDivElement | null>(null);
  const media = useChatMedia({
    chatId: userId, messages: timeline.allMessages, users: people, scrollerRef,
    hasMoreMessages: props.hasMoreMessages, onLoadMoreMedia: (id) => latest.current.onLoadMoreMedia(id),
  });
  const taskEditor = useTaskEditor({ users: people, currentUserId: currentUser.id, onEditMessage: (id, content, expected) => latest.current.onEdit(id, content, expected) });
  const openTaskEditor = taskEditor.open;
  const callbacks: MessageRowCallbacks = useMemo(() => ({
    onReact: (id, emoji) => latest.current.onToggleReaction(id, emoji, false),
    onUnreact: (id, emoji) => latest.current.onToggleReaction(id, emoji, true),
    onEditMessage: (id, content, expected) => latest.current.onEdit(id, content, expected),
    onDeleteMessage: (id) => {
      if (window.confirm(t('chatArea.deleteConfirm'))) latest.current.onDelete(id);
    },
    onRetryMessage: (id) => latest.current.onRetry(id),
    onJumpToMessage: focusOn,
    setReplyingTo: (message) => setReplyingTo(message),
    onEditTaskList: openTaskEditor,
    onTogglePin: (id, pinned) => latest.current.onTogglePin(id, pinned),
  }), [t, focusOn, openTaskEditor]);
  // While the sticker picker is open, choosing a sticker is what the other member reads, before any upload.
  const [choosingSticker, setChoosingSticker] = useState(false);
  const sending = useSendingActivity(props.messages, currentUser.id);
  useActivityAnnouncements(choosingSticker ? 'sticker' : sending, props.onActivity);
  const onRecording = useCallback(() => latest.current.onRecording?.(), []);
  const playbackScope = useMemo<PlaybackScope>(() => ({
    target: (messageId) => ({ scope: 'dm', peerId: userId, messageId }),
    onListened: (messageId) => latest.current.onListened?.(messageId),
  }), [userId]);
  const line = activityLine({
    recording: props.recording ? [name] : [],
    activity: props.activity ? { [name]: props.activity } : {},
    typing: props.typing ? [name] : [],
  }, t);
  const onComposerSend = useCallback(
    (text: string, files: File | File[] | undefined, replyToId: string | null, quality: UploadQuality) => latest.current.onSend(text, files, replyToId, quality),
    [],
  );

  // A sticker is never sent while a block stands (the composer is not shown then either).
  const onComposerSticker = useCallback((pick: StickerPick, replyToId: string | null) => {
    const view = latest.current;
    if (view.blockedByMe || view.blockedByThem || !view.onSendSticker) return false;
    return view.onSendSticker(pick.attachment, replyToId);
  }, []);

  const clear = () => {
    if (!window.confirm(t('dm.clearConversationConfirm', { name }))) return;
    props.onClear(window.confirm(t('dm.clearConversationEveryoneConfirm', { name })) ? 'everyone' : 'me');
  };

  const statusLabel = statusText(t, props.presence.status);
  const empty = props.historyLoaded && !props.loadingMessages && props.messages.length === 0;
  const prelude = tasksOnly && displayed.length === 0 ? (
    <div className={styles.intro} data-region="dm-tasks-empty">
      <strong>{t('chatArea.tasksEmptyTitle')}</strong>
      <p>{t('chatArea.tasksEmptyDesc')}</p>
    </div>
  ) : props.hasMoreMessages && !tasksOnly ? <div className={chat.prelude} /> : (
    <div className={styles.intro} data-region="dm-intro">
      <span className={styles.introAvatar}><UserAvatar userId={other.id} username={other.username} avatarUrl={other.avatarUrl ?? null} color={other.avatarColor ?? null} /></span>
      <strong className={styles.introName}>{name}</strong>
      <span className={styles.introHandle}>{other.nickname ? `@${other.nickname}` : 'Quorvale'}</span>
      <span className={styles.introLabel}>{t('dm.privateChat')}</span>
      <p>{t('dm.threadIntro', { name })}</p>
      {empty && !props.isFriend && !blocked ? <button type="button" className={styles.button} onClick={props.onAddFriend}>{t('friendInvite.add')}</button> : null}
    </div>
  );

  // Files dragged onto the view join the composer's; never while a block stands.
  const carriesFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes('Files');
  const drag = blocked ? {} : {
    onDragEnter: (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      setDragDepth((d) => d + 1);
    },
    onDragOver: (event: DragEvent) => {
      if (carriesFiles(event)) event.preventDefault();
    },
    onDragLeave: (event: DragEvent) => {
      if (carriesFiles(event)) setDragDepth((d) => Math.max(0, d - 1));
    },
    onDrop: (event: DragEvent) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      setDragDepth(0);
      const files = Array.from(event.dataTransfer.files).filter((f) => f.size > 0);
      if (files.length > 0) setDropped((d) => ({ files, request: (d?.request ?? 0) + 1 }));
    },
  };

  return (
    <PlaybackScopeContext.Provider value={playbackScope}>
    <section className={`${chat.chatArea} ${styles.view}`} data-mobile-chat-layout="true" data-region="dm" data-user={userId} {...drag}>
      {dragDepth > 0 && !blocked ? (
        <div className={styles.dropOverlay} data-region="dm-drop">
          <strong>{t('dm.dropFile')}</strong>
          <span>{t('dm.attachTo', { name })}</span>
        </div>
      ) : null}
      <header className={chat.header}>
        {props.onBack ? <button type="button" className={styles.iconButton} onClick={props.onBack} aria-label={t('dm.back')} title={t('dm.back')}>←</button> : null}
        <button type="button" className={styles.who} onClick={() => setProfileOpen(true)} aria-label={t('profileCard.openProfile')} title={t('profileCard.openProfile')}>
          <span className={styles.headAvatar}><UserAvatar userId={other.id} username={other.username} avatarUrl={other.avatarUrl ?? null} color={other.avatarColor ?? null} /></span>
          <span className={styles.whoText}>
            <strong className={chat.channelName}>{name}</strong>
            <span className={styles.presence} data-status={props.presence.status}>
              <span className={styles.dot} aria-hidden="true" />
              {props.presence.customStatus && props.presence.status !== 'offline' ? props.presence.customStatus : statusLabel}
            </span>
          </span>
        </button>
        <span className={styles.spacer} />
        <button type="button" className={styles.button} onClick={props.onStartCall} disabled={blocked && !props.callActive} data-action="start-call">{t('dm.call')}</button>
        <button type="button" className={styles.iconButton} aria-pressed={searchOpen} onClick={() => setSearchOpen((o) => !o)} aria-label={t('dm.searchMessages')} title={t('dm.searchMessages')}>⌕</button>
      </header>
      {props.callStage}
      {newestPinned ? (
        <button type="button" className={styles.pinnedBar} onClick={() => focusOn(newestPinned.id)} data-region="dm-pinned">
          <strong>{t('chatArea.pinnedMessages')}{pinned.length > 1 ? ` · ${pinned.length}` : ''}</strong>
          <span>{messagePreview(newestPinned, PINNED_PREVIEW, (k) => t(k))}</span>
        </button>
      ) : null}
      {searchOpen ? (
        <div className={styles.search} role="search" data-region="dm-search">
          <div className={styles.searchRow}>
            <input ref={search.input} className={styles.searchInput} value={search.query} onChange={(e) => search.setQuery(e.target.value)} placeholder={t('dm.searchInChat')} aria-label={t('dm.searchInChat')} />
            {search.query ? <button type="button" className={styles.iconButton} onClick={() => search.setQuery('')} aria-label={t('search.clear')}>×</button> : null}
          </div>
          {search.searching ? <p className={styles.searchNote}>{t('chat.searching')}</p> : null}
          {!search.searching && search.query.trim() && search.results.length === 0 ? <p className={styles.searchNote}>{t('chat.nothingFound')}</p> : null}
          <ul className={styles.results}>
            {search.results.map((m) => (
              <li key={m.id}>
                <button type="button" onClick={() => {
                  setChosen(m);
                  setSearchOpen(false);
                  focusOn(m.id);
                }} data-result={m.id}>
                  <strong>{m.authorUsername}</strong>
                  <span>{messagePreview(m, 120, (k) => t(k))}</span>
                  <time>{new Date(m.timestamp).toLocaleDateString(i18n.language === 'en' ? 'en-US' : 'ru-RU', { day: 'numeric', month: 'long', year: 'numeric' })}</time>
                </button>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      <Timeline
        channelId={userId}
        messages={timeline.allMessages}
        currentUser={currentUser}
        usersById={usersById}
        initialUnreadCount={0}
        hasMoreMessages={props.hasMoreMessages && !tasksOnly}
        loadingMessages={props.loadingMessages}
        onLoadMore={tasksOnly ? noOlder : props.onLoadMore}
        canDeleteMessages={false}
        callbacks={callbacks}
        prelude={prelude}
        focusMessageId={focus?.messageId ?? null}
        focusRequest={focus?.request ?? 0}
        groupWithinDay
        readOnlyPolls
        dateLocale="ru-RU"
        onOpenMedia={media.openMedia}
        scrollerRef={scrollerRef}
      />
      {line ? <ActivityIndicator name={line.name} variant={line.kind} /> : null}
      {props.blockedByMe ? (
        <div className={styles.blocked} role="status" data-region="dm-blocked">
          <span>{t('dm.blockedYou')}</span>
          <button type="button" className={styles.button} onClick={props.onUnblock}>{t('dm.unblock')}</button>
        </div>
      ) : props.blockedByThem ? (
        <div className={styles.blocked} role="status" data-region="dm-blocked">{t('dm.blockedByThem')}</div>
      ) : (
        <Composer
          channelId={userId}
          channelName={name}
          placeholder={props.narrow ? t('chatArea.messageSimple') : t('dm.writeTo', { name })}
          canSendMessages
          currentUserId={currentUser.id}
          users={NO_MENTIONS}
          replyingTo={replyingTo}
          replyAuthor={replyingTo?.authorUsername ?? ''}
          setReplyingTo={setReplyingTo}
          onSendMessage={onComposerSend}
          onTyping={props.onTyping}
          onRecording={onRecording}
          onSendSticker={onComposerSticker}
          onStickerPickerOpen={setChoosingSticker}
          onOpenStickerImport={props.onOpenStickerImport}
          droppedFiles={dropped}
        />
      )}
      {profileOpen ? (
        <DmProfilePanel
          user={other}
          presence={props.presence}
          isFriend={props.isFriend}
          blockedByMe={props.blockedByMe}
          blocked={blocked}
          callActive={props.callActive}
          messages={props.messages}
          onClose={() => setProfileOpen(false)}
          onMessage={() => {
            setProfileOpen(false);
            document.querySelector<HTMLTextAreaElement>('[data-region="dm"] [data-testid="composer-input"]')?.focus();
          }}
          onCall={props.onStartCall}
          onBlock={props.onBlock}
          onUnblock={props.onUnblock}
          onAddFriend={props.onAddFriend}
          onClear={clear}
          tasksOnly={tasksOnly}
          onToggleTasksOnly={() => setTasksOnly((on) => !on)}
          onOpenMedia={() => {
            setProfileOpen(false);
            media.openLibrary();
          }}
          onJump={(id) => {
            setProfileOpen(false);
            focusOn(id);
          }}
        />
      ) : null}
      {media.layers}
      {taskEditor.layer}
    </section>
    </PlaybackScopeContext.Provider>
  );
}

const NO_MENTIONS: readonly never[] = [];
// Only tasks are shown: no older pages are asked for.
const noOlder = () => Promise.resolve();

export function statusText(t: (key: string) => string, status: string): string {
  if (status === 'online' || status === 'idle' || status === 'dnd') return t(`status.${status}`);
  return t('status.offline');
}
