// The controller of direct conversations' messages: history pages into the shell's map, sends shown
// at once and confirmed by the service (the member's own copy merged by the channels' one rule),
// retries under the same client id, edits, deletions, clearing, reactions, pins, typing, read marks
// and "listened" marks. It changes the shell's state only through functional updates and keeps its
// cursors and requests in flight to itself.

import { without } from '../core/immutable';
import { addReaction, removeReaction, type Attachment, type Message } from '../core/records/message';
import { compareMessages, insertMessageIfNew, mergeMessagesById, replaceOptimisticMessage, updateMessage } from '../core/records/messageOrder';
import type { DmConversation } from '../core/records/people';
import type { User } from '../core/records/user';
import { uploadProgress } from '../chat/channelMessages';
import { HistoryRequests, historyKey } from '../chat/historyRequests';
import { browserFileSender, sendFiles, type FileSender } from '../chat/sendFiles';
import { uploadAttachment } from '../chat/uploads/uploadAttachment';
import { BLOCKED, DM_PAGE_SIZE, dmCalls, type DmCalls, type DmPostArgs } from './dmCalls';
import { applyDmToConversations, sortConversations } from './rows';
import { stickerAttachmentOf, stickerMessageFields } from '../stickers/library';

export interface DmState {
  dmMessages: Readonly<Record<string, Message[]>>;
  dmUnreads: Readonly<Record<string, number>>;
  conversations: DmConversation[];
  blockedByIds: ReadonlySet<string>;
  users: User[];
  friends: User[];
}

export interface DmStore<S> {
  get(): S;
  update(change: (current: S) => S): void;
}

/** What the controller sends on the chat socket; each answers false when the message was dropped. */
export interface DmCommands {
  sendDMReactionAdd(otherUserId: string, messageId: string, emoji: string): boolean;
  sendDMReactionRemove(otherUserId: string, messageId: string, emoji: string): boolean;
  sendDMPin(otherUserId: string, messageId: string): boolean;
  sendDMUnpin(otherUserId: string, messageId: string): boolean;
  sendDMTyping(otherUserId: string): boolean;
  sendDMRecording?(otherUserId: string): boolean;
  sendDMActivity?(otherUserId: string, activity: string): boolean;
}

export interface DmHistoryEntry {
  hasMore: boolean;
  nextBeforeId: string | null;
  loading: boolean;
  error: string;
}

export interface DmMessagesDeps<S extends DmState> {
  store: DmStore<S>;
  socket: () => DmCommands | null;
  currentUser: () => User;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
  t: (key: string) => string;
  calls?: DmCalls;
  files?: FileSender;
  newId?: () => string;
  now?: () => Date;
  /** Reads the unread counts again, when a read mark did not reach the service. */
  refreshUnreads?: () => void;
  markRead?: (userId: string, messageId?: string) => Promise<void>;
}

export const DM_TYPING_SHOWN_MS = 1800;
export const DM_RECORDING_SHOWN_MS = 2600;
const DM_ACTIVITIES = new Set(['photo', 'video', 'document', 'sticker']);

/** A conversation's files go below the conversation, by the other member's id. */
export const dmFileSender: FileSender = {
  prepare: browserFileSender.prepare,
  upload: (userId, file, options) => uploadAttachment(userId, file, { ...options, scope: 'dm' }),
};
const EMPTY_HISTORY: DmHistoryEntry = { hasMore: false, nextBeforeId: null, loading: false, error: '' };

export type DmMessages = ReturnType<typeof createDmMessages>;

/** The reply snapshot a new message carries: who wrote the quoted message and what it said. */
export function replySnapshot(list: readonly Message[], replyToId: string | null): Message['replyTo'] | undefined {
  if (!replyToId) return undefined;
  const quoted = list.find((m) => m.id === replyToId);
  if (!quoted) return undefined;
  return { id: quoted.id, authorUsername: quoted.authorUsername, content: quoted.content || quoted.attachmentName || '' };
}

export function createDmMessages<S extends DmState>(deps: DmMessagesDeps<S>) {
  const calls = deps.calls ?? dmCalls;
  const newId = deps.newId ?? (() => crypto.randomUUID());
  const now = deps.now ?? (() => new Date());
  const requests = new HistoryRequests();
  const requested = new Set<string>();
  const olderInFlight = new Set<string>();
  let history: Readonly<Record<string, DmHistoryEntry>> = {};
  const listeners = new Set<() => void>();
  let disposed = false;

  const setHistory = (userId: string, change: Partial<DmHistoryEntry>) => {
    history = { ...history, [userId]: { ...(history[userId] ?? EMPTY_HISTORY), ...change } };
    for (const listener of Array.from(listeners)) listener();
  };

  const setList = (userId: string, change: (list: readonly Message[]) => readonly Message[]) => {
    deps.store.update((s) => {
      const list = s.dmMessages[userId] ?? [];
      const next = change(list);
      if (next === list) return s;
      return { ...s, dmMessages: { ...s.dmMessages, [userId]: next as Message[] } };
    });
  };

  const knownUser = (s: S, userId: string) => s.users.find((u) => u.id === userId) ?? s.friends.find((u) => u.id === userId);

  /** The newest message becomes the conversation row's; my own clears its unread count. */
  const applyToRow = (userId: string, message: Message | undefined) => {
    if (!message) return;
    const me = deps.currentUser().id;
    deps.store.update((s) => {
      const row = s.conversations.find((r) => r.otherUserId === userId);
      if (row && row.lastMessageId === message.id && row.lastMessageAt === message.timestamp) return s;
      const next = { ...s, conversations: applyDmToConversations(s.conversations, userId, message, me, knownUser(s, userId), false) };
      return message.authorId === me ? { ...next, dmUnreads: without(next.dmUnreads, userId) } : next;
    });
  };

  const errorText = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : deps.t(fallback));

  /** The newest page of a conversation, merged with what is held; once per conversation unless forced. */
  async function loadDMHistory(userId: string, force = false): Promise<void> {
    if (!force && requested.has(userId)) return;
    const key = historyKey('dm', 'member', userId, null);
    if (!requests.begin(key, { repeatCompleted: true })) return;
    const first = !requested.has(userId);
    requested.add(userId);
    setHistory(userId, { loading: true, error: '' });
    try {
      const page = await calls.page({ userId, before: null, limit: DM_PAGE_SIZE });
      if (disposed) return;
      let merged: Message[] = [];
      setList(userId, (held) => (merged = mergeMessagesById(held, page.messages)));
      const pageFirst = page.messages.length ? [...page.messages].sort(compareMessages)[0] : undefined;
      const heldFirst = merged[0];
      // Older messages already held reach further back than the page: scrolling up asks from there.
      if (heldFirst && pageFirst && heldFirst.id !== pageFirst.id) setHistory(userId, { hasMore: true, nextBeforeId: heldFirst.id });
      else setHistory(userId, { hasMore: page.hasMore, nextBeforeId: page.nextBeforeId });
      applyToRow(userId, merged[merged.length - 1]);
      requests.finish(key, true);
    } catch (error) {
      requests.finish(key, false);
      if (first) requested.delete(userId);
      setHistory(userId, { error: errorText(error, 'apiErr.dmOpen') });
    } finally {
      if (!disposed) setHistory(userId, { loading: false });
    }
  }

  /** One older page; its failure is the view's to show. */
  async function handleLoadMoreDM(userId: string): Promise<void> {
    const entry = history[userId];
    if (!entry?.hasMore || !entry.nextBeforeId || olderInFlight.has(userId)) return;
    const key = historyKey('dm', 'member', userId, entry.nextBeforeId);
    if (!requests.begin(key)) return;
    olderInFlight.add(userId);
    try {
      const page = await calls.page({ userId, before: entry.nextBeforeId, limit: DM_PAGE_SIZE });
      if (disposed) return;
      setList(userId, (held) => mergeMessagesById(held, page.messages));
      setHistory(userId, { hasMore: page.hasMore, nextBeforeId: page.nextBeforeId });
      requests.finish(key, true);
    } catch (error) {
      requests.finish(key, false);
      throw error;
    } finally {
      olderInFlight.delete(userId);
    }
  }

  /**
   * The opened member's row: its profile fields brought up to date, or an empty row at the top
   * (time now) so a conversation just opened stands first until it has messages.
   */
  function ensureConversationRow(userId: string, user: User | null): void {
    deps.store.update((s) => {
      const known = user ?? knownUser(s, userId) ?? null;
      const row = s.conversations.find((r) => r.otherUserId === userId);
      if (row) {
        if (!known || (row.username === known.username && row.nickname === known.nickname && row.avatarUrl === known.avatarUrl)) return s;
        const fresh: DmConversation = { ...row, username: known.username, nickname: known.nickname };
        if (known.avatarUrl) fresh.avatarUrl = known.avatarUrl;
        return { ...s, conversations: s.conversations.map((r) => (r.otherUserId === userId ? fresh : r)) };
      }
      const empty: DmConversation = {
        otherUserId: userId, username: known?.username ?? userId.slice(0, 8), nickname: known?.nickname ?? '', preview: '', unreadCount: 0,
        lastMessageId: '', lastMessageAt: now().toISOString(),
      };
      if (known?.avatarUrl) empty.avatarUrl = known.avatarUrl;
      return { ...s, conversations: sortConversations([...s.conversations, empty]) };
    });
  }

  /** An older page for the media library; the timeline's list is left as it is. */
  async function loadMoreDmMediaMessages(userId: string, beforeId: string): Promise<{ messages: Message[]; hasMore: boolean }> {
    const page = await calls.page({ userId, before: beforeId, limit: DM_PAGE_SIZE });
    return { messages: page.messages, hasMore: page.hasMore };
  }

  function resetDmHistory(userId: string, cursor: { hasMore: boolean; nextBeforeId: string | null }): void {
    requested.add(userId);
    requests.clear('dm', 'member', userId);
    setHistory(userId, { hasMore: cursor.hasMore, nextBeforeId: cursor.nextBeforeId });
  }

  async function post(userId: string, message: Message, parallel: boolean): Promise<void> {
    try {
      const args: DmPostArgs = { userId, content: message.content, clientMessageId: message.id, replyToId: message.replyToId ?? null };
      // A sticker carries its attachment from the start; files below bring theirs once uploaded.
      if (message.attachmentUrl && !message.localAttachmentFile && !message.localAttachmentFiles) args.attachment = stickerAttachmentOf(message);
      const files = message.localAttachmentFiles ?? (message.localAttachmentFile ? [message.localAttachmentFile] : []);
      if (files.length > 0) {
        const sent = await sendFiles(deps.files ?? dmFileSender, userId, files, {
          parallel,
          quality: message.localUploadQuality,
          onProgress: (percent, loaded, total) => {
            if (!disposed) setList(userId, (list) => updateMessage(list, message.id, (m) => (m.status === 'sending' ? { ...m, ...uploadProgress(percent, loaded, total) } : m)));
          },
        });
        args.content = sent.content(message.content);
        args.attachment = sent.first;
      }
      const answer = await calls.post(args);
      if (disposed) return;
      setList(userId, (list) => replaceOptimisticMessage(list, message.id, answer));
      applyToRow(userId, answer);
    } catch (error) {
      if (disposed) return;
      if (error instanceof Error && error.message === BLOCKED) {
        // The entry stays, failed with its text, so nothing typed is lost; the view shows the block.
        deps.store.update((s) => (s.blockedByIds.has(userId) ? s : { ...s, blockedByIds: new Set([...s.blockedByIds, userId]) }));
        setList(userId, (list) => updateMessage(list, message.id, (m) => (m.status === 'sent' ? m : { ...m, status: 'failed' })));
        return;
      }
      setList(userId, (list) => updateMessage(list, message.id, (m) => (m.status === 'sent' ? m : { ...m, status: 'failed' })));
      deps.showToast(files(message) > 1 && error instanceof Error && error.message ? error.message : deps.t('appLayout.sendFail'), 'error');
    }
  }

  /** Shows the message at once as `sending`; true when an entry was queued. */
  function handleSendDM(userId: string | null, content: string, files: File | readonly File[] | undefined, replyToId: string | null = null, quality?: string): boolean {
    if (!userId) return false;
    const list = Array.isArray(files) ? [...files] : files ? [files as File] : [];
    if (!content.trim() && list.length === 0) return false;
    const user = deps.currentUser();
    const id = newId();
    const message: Message = {
      id, clientMessageId: id, content, authorId: user.id, authorUsername: user.username,
      timestamp: now().toISOString(), reactions: [], status: 'sending',
    };
    if (replyToId) {
      message.replyToId = replyToId;
      const snapshot = replySnapshot(deps.store.get().dmMessages[userId] ?? [], replyToId);
      if (snapshot) message.replyTo = snapshot;
    }
    const first = list[0];
    if (list.length === 1) message.localAttachmentFile = first!;
    else if (list.length > 1) message.localAttachmentFiles = list;
    if (first) {
      message.attachmentName = first.name;
      message.attachmentType = first.type;
      message.attachmentSize = first.size;
      Object.assign(message, uploadProgress(0, 0, list.reduce((sum, f) => sum + f.size, 0)));
      if (quality) message.localUploadQuality = quality;
    }
    setList(userId, (held) => insertMessageIfNew(held, message));
    deps.store.update((s) => (userId in s.dmUnreads ? { ...s, dmUnreads: without(s.dmUnreads, userId) } : s));
    void post(userId, message, true);
    return true;
  }

  /** A sticker goes out at once: the entry carries the sticker's attachment and no text. */
  function handleSendDMSticker(userId: string | null, attachment: Attachment, replyToId: string | null = null): boolean {
    if (!userId || !attachment.url) return false;
    const user = deps.currentUser();
    const id = newId();
    const message: Message = {
      id, clientMessageId: id, content: '', authorId: user.id, authorUsername: user.username,
      timestamp: now().toISOString(), reactions: [], status: 'sending', ...stickerMessageFields(attachment),
    };
    if (replyToId) {
      message.replyToId = replyToId;
      const snapshot = replySnapshot(deps.store.get().dmMessages[userId] ?? [], replyToId);
      if (snapshot) message.replyTo = snapshot;
    }
    setList(userId, (held) => insertMessageIfNew(held, message));
    deps.store.update((s) => (userId in s.dmUnreads ? { ...s, dmUnreads: without(s.dmUnreads, userId) } : s));
    void post(userId, message, true);
    return true;
  }

  function handleRetryDM(userId: string, messageId: string): void {
    const message = deps.store.get().dmMessages[userId]?.find((m) => m.id === messageId);
    if (!message || message.status !== 'failed') return;
    setList(userId, (list) => updateMessage(list, messageId, (m) => ({ ...m, status: 'sending' })));
    void post(userId, { ...message, status: 'sending' }, false);
  }

  async function handleEditDMMessage(userId: string, messageId: string, content: string, expectedEditedAt: string | null): Promise<boolean> {
    try {
      await calls.edit({ userId, messageId, content, expectedEditedAt });
      return true;
    } catch {
      deps.showToast(deps.t('appLayout.editFail'), 'error');
      return false;
    }
  }

  async function handleDeleteDMMessage(userId: string, messageId: string): Promise<void> {
    const before = deps.store.get().dmMessages[userId]?.find((m) => m.id === messageId);
    if (!before) return;
    setList(userId, (list) => updateMessage(list, messageId, (m) => ({ ...m, deleted: true, content: '' })));
    try {
      await calls.remove({ userId, messageId });
    } catch {
      setList(userId, (list) => updateMessage(list, messageId, () => before));
      deps.showToast(deps.t('appLayout.deleteFail'), 'error');
    }
  }

  async function handleClearDMConversation(userId: string, scope: 'me' | 'everyone' = 'me'): Promise<void> {
    try {
      await calls.clear({ userId, scope });
      deps.store.update((s) => ({
        ...s,
        dmMessages: { ...s.dmMessages, [userId]: [] },
        conversations: s.conversations.filter((r) => r.otherUserId !== userId),
        dmUnreads: without(s.dmUnreads, userId),
      }));
      resetDmHistory(userId, { hasMore: false, nextBeforeId: null });
    } catch {
      deps.showToast(deps.t('appLayout.clearDmFail'), 'error');
    }
  }

  function handleToggleDMReaction(userId: string, messageId: string, emoji: string, mine: boolean): void {
    const me = deps.currentUser().id;
    const apply = (on: boolean) => setList(userId, (list) => updateMessage(list, messageId, (m) => ({ ...m, reactions: on ? addReaction(m.reactions, emoji, me) : removeReaction(m.reactions, emoji, me) })));
    apply(!mine);
    const socket = deps.socket();
    const sent = socket ? (mine ? socket.sendDMReactionRemove(userId, messageId, emoji) : socket.sendDMReactionAdd(userId, messageId, emoji)) : false;
    if (!sent) apply(mine);
  }

  function handleToggleDMPin(userId: string, messageId: string, pinned: boolean): void {
    const me = deps.currentUser().id;
    const set = (on: boolean) => setList(userId, (list) => updateMessage(list, messageId, (m) => {
      const copy = { ...m };
      if (on) copy.pinnedBy = me;
      else delete copy.pinnedBy;
      return copy;
    }));
    set(!pinned);
    const socket = deps.socket();
    const sent = socket ? (pinned ? socket.sendDMUnpin(userId, messageId) : socket.sendDMPin(userId, messageId)) : false;
    if (!sent) set(pinned);
  }

  /** The service's pins of a conversation, after a pin change it refused. */
  async function rereadDmPins(userId: string): Promise<void> {
    try {
      const pins = await calls.pins({ userId });
      const by = new Map(pins.map((m) => [m.id, m.pinnedBy ?? '']));
      setList(userId, (list) => {
        let changed = false;
        const next = list.map((m) => {
          const pinnedBy = by.get(m.id) || undefined;
          if (pinnedBy === m.pinnedBy) return m;
          changed = true;
          const copy = { ...m };
          if (pinnedBy) copy.pinnedBy = pinnedBy;
          else delete copy.pinnedBy;
          return copy;
        });
        return changed ? next : list;
      });
    } catch {
      // The next open reads the conversation again.
    }
  }

  let typingUntil = 0;
  function handleDMTyping(userId: string): void {
    deps.socket()?.sendDMTyping(userId);
    typingUntil = now().getTime() + DM_TYPING_SHOWN_MS;
  }

  let recordingUntil = 0;
  function handleDMRecording(userId: string): void {
    deps.socket()?.sendDMRecording?.(userId);
    recordingUntil = now().getTime() + DM_RECORDING_SHOWN_MS;
  }

  function handleDMActivity(userId: string, activity: string): void {
    if (DM_ACTIVITIES.has(activity)) deps.socket()?.sendDMActivity?.(userId, activity);
  }

  async function persistDmRead(userId: string, messageId?: string): Promise<void> {
    if (!deps.markRead) return;
    try {
      await deps.markRead(userId, messageId);
      deps.store.update((s) => ({
        ...s,
        dmUnreads: without(s.dmUnreads, userId),
        conversations: s.conversations.map((r) => (r.otherUserId === userId && r.unreadCount !== 0 ? { ...r, unreadCount: 0 } : r)),
      }));
    } catch {
      if (!disposed) deps.refreshUnreads?.();
    }
  }

  /** The first playback of another member's voice message: stamped here, told to the service once. */
  function markVoiceListened(userId: string, messageId: string): void {
    const message = deps.store.get().dmMessages[userId]?.find((m) => m.id === messageId);
    if (!message || message.voiceListenedAt || message.authorId === deps.currentUser().id) return;
    setList(userId, (list) => updateMessage(list, messageId, (m) => ({ ...m, voiceListenedAt: now().toISOString() })));
    void calls.listened({ userId, messageId }).catch(() => undefined);
  }

  return {
    loadDMHistory,
    ensureConversationRow,
    handleLoadMoreDM,
    loadMoreDmMediaMessages,
    resetDmHistory,
    isDmHistoryLoaded: (userId: string) => requested.has(userId),
    handleSendDM,
    handleSendDMSticker,
    handleRetryDM,
    handleEditDMMessage,
    handleDeleteDMMessage,
    handleClearDMConversation,
    handleToggleDMReaction,
    handleToggleDMPin,
    rereadDmPins,
    handleDMTyping,
    localTypingUntil: () => typingUntil,
    handleDMRecording,
    handleDMActivity,
    localRecordingUntil: () => recordingUntil,
    persistDmRead,
    markVoiceListened,
    searchDm: (userId: string, query: string, signal?: AbortSignal) => calls.search({ userId, query }, signal),
    history: (userId: string): DmHistoryEntry => history[userId] ?? EMPTY_HISTORY,
    subscribeHistory(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose(): void {
      disposed = true;
    },
  };
}

function files(message: Message): number {
  return message.localAttachmentFiles?.length ?? (message.localAttachmentFile ? 1 : 0);
}
