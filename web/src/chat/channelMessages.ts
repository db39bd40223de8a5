// The controller of server channels' messages: history pages into the shell's map, sends shown
// at once and confirmed by the service, retries, reactions, edits confirmed by the gateway,
// deletions and read marks. It changes the shell's state only through functional updates, and
// keeps its own bookkeeping (cursors, flags, requests in flight) in a small store of its own.

import { addReaction, removeReaction, type Attachment, type Message, type UploadStage } from '../core/records/message';
import type { User } from '../core/records/user';
import type { GatewayEvent } from '../realtime';
import { channelCalls, PAGE_SIZE, type ChannelCalls, type ChannelPage } from './channelCalls';
import { HistoryRequests, historyKey } from './historyRequests';
import { sendFiles, type FileSender, type SendOptions } from './sendFiles';
import { compareMessages, insertMessageIfNew, mergeMessagesById, replaceOptimisticMessage } from '../core/records/messageOrder';
import { stickerMessageFields } from '../stickers/library';
import { withDiscussionMessage, type DiscussionPart } from './discussion/discussionState';

export interface MessageMapState extends DiscussionPart {
  channelMessages: Readonly<Record<string, Message[]>>;
  channelUnreads: Readonly<Record<string, number>>;
}

export interface StateStore<S> {
  get(): S;
  update(change: (current: S) => S): void;
}

/** What the controller sends on the chat socket; each answers false when the message was dropped. */
export interface ChatCommands {
  sendReactionAdd(channelId: string, messageId: string, emoji: string): boolean;
  sendReactionRemove(channelId: string, messageId: string, emoji: string): boolean;
  sendMessageEdit(channelId: string, messageId: string, content: string, expectedEditedAt?: string | null): boolean;
  sendMessageDelete(channelId: string, messageId: string): boolean;
  sendTyping(channelId: string): boolean;
  sendRecording?(channelId: string): boolean;
  sendActivity?(channelId: string, activity: string): boolean;
  onEvent(type: 'message_edited' | 'message_action_failed', handler: (event: GatewayEvent) => void): () => void;
}

export interface ChannelHistoryEntry {
  hasMore: boolean;
  nextBeforeId: string | null;
  loading: boolean;
  error: string;
}

export interface ChannelMessagesDeps<S extends MessageMapState> {
  store: StateStore<S>;
  socket: () => ChatCommands | null;
  currentUser: () => User;
  selectedChannelId: () => string | null;
  /** The server being previewed (not joined), whose channels are read through its preview path. */
  previewServerFor?: (channelId: string) => string | null;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
  t: (key: string) => string;
  calls?: ChannelCalls;
  newId?: () => string;
  now?: () => Date;
  /** Prepares and uploads a message's files; the browser's uploader when missing. */
  files?: FileSender;
  /** Reads the unread counts again, when a read mark did not reach the service. */
  refreshUnreads?: () => void;
}

export const EDIT_CONFIRM_MS = 15_000;

/** Where a message's files are from the percentage sent: nothing yet, on the way, or all in. */
export function uploadStage(percent: number): UploadStage {
  if (percent <= 0) return 'preparing';
  return percent >= 99 ? 'processing' : 'uploading';
}

/** The progress fields of a sending message: loaded bytes capped at the total, the percentage at 0..100. */
export function uploadProgress(percent: number, loaded: number, total: number): Pick<Message, 'localUploadProgress' | 'localUploadLoaded' | 'localUploadTotal' | 'localUploadStage'> {
  const p = Math.max(0, Math.min(100, Number.isFinite(percent) ? percent : 0));
  return { localUploadProgress: p, localUploadLoaded: Math.max(0, Math.min(loaded, total)), localUploadTotal: total, localUploadStage: uploadStage(p) };
}
export const TYPING_SHOWN_MS = 1800;
export const RECORDING_SHOWN_MS = 2600;

const EMPTY_HISTORY: ChannelHistoryEntry = { hasMore: false, nextBeforeId: null, loading: false, error: '' };

export type ChannelMessages = ReturnType<typeof createChannelMessages>;

export function createChannelMessages<S extends MessageMapState>(deps: ChannelMessagesDeps<S>) {
  const calls = deps.calls ?? channelCalls;
  const newId = deps.newId ?? (() => crypto.randomUUID());
  const now = deps.now ?? (() => new Date());
  const requests = new HistoryRequests();
  const loaded = new Set<string>();
  // The first message of a channel, once a page has said nothing lies before it.
  const startOf = new Map<string, string>();
  const reloadAfter = new Set<string>();
  const noteStart = (channelId: string, list: readonly Message[], hasMore: boolean) => {
    if (!hasMore && list[0]) startOf.set(channelId, list[0].id);
  };
  const olderInFlight = new Set<string>();
  const pendingEdits = new Map<string, { resolve: (ok: boolean) => void; timer: ReturnType<typeof setTimeout> }>();
  const disposers: Array<() => void> = [];
  let history: Readonly<Record<string, ChannelHistoryEntry>> = {};
  const listeners = new Set<() => void>();
  let typing: { channelId: string; tick: number } | null = null;
  let typingTimer: ReturnType<typeof setTimeout> | null = null;
  let recording: { channelId: string; tick: number } | null = null;
  let recordingTimer: ReturnType<typeof setTimeout> | null = null;
  let disposed = false;

  const setHistory = (channelId: string, change: Partial<ChannelHistoryEntry>) => {
    history = { ...history, [channelId]: { ...(history[channelId] ?? EMPTY_HISTORY), ...change } };
    for (const listener of Array.from(listeners)) listener();
  };

  const setList = (channelId: string, change: (list: readonly Message[]) => readonly Message[]) => {
    deps.store.update((s) => {
      const list = s.channelMessages[channelId] ?? [];
      const next = change(list);
      if (next === list) return s;
      return { ...s, channelMessages: { ...s.channelMessages, [channelId]: next as Message[] } };
    });
  };

  const updateMessage = (channelId: string, id: string, change: (m: Message) => Message) =>
    setList(channelId, (list) => (list.some((m) => m.id === id) ? list.map((m) => (m.id === id ? change(m) : m)) : list));
  // A reaction shown at once (or taken back) also reaches the open thread's copy of the message.
  const updateEverywhere = (channelId: string, id: string, change: (m: Message) => Message) => {
    updateMessage(channelId, id, change);
    deps.store.update((s) => withDiscussionMessage(s, id, change));
  };

  const scopeOf = (channelId: string) => {
    const preview = deps.previewServerFor?.(channelId) ?? null;
    return { preview, scope: preview ? `preview:${preview}` : 'member' };
  };

  const fetchChannelPage = (channelId: string, before: string | null, limit = PAGE_SIZE): Promise<ChannelPage> => {
    const { preview } = scopeOf(channelId);
    return calls.page({ channelId, before, limit, previewServerId: preview });
  };

  const errorText = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : deps.t(fallback));

  async function loadChannelHistory(channelId: string, force = false): Promise<void> {
    if (!force && loaded.has(channelId)) return;
    const key = historyKey('channel', scopeOf(channelId).scope, channelId, null);
    if (!requests.begin(key, { repeatCompleted: force })) {
      // A reload is asked for because what is on its way may have been read too early: it follows.
      if (force) reloadAfter.add(channelId);
      return;
    }
    loaded.add(channelId);
    setHistory(channelId, { loading: true, error: '' });
    try {
      const page = await fetchChannelPage(channelId, null);
      if (disposed) return;
      let merged: Message[] = [];
      setList(channelId, (held) => (merged = mergeMessagesById(held, page.messages)));
      const first = merged[0];
      const pageFirst = page.messages.length ? [...page.messages].sort(compareMessages)[0] : undefined;
      // Messages held from live delivery or sending that reach further back than the page keep a
      // cursor at the oldest of them, so scrolling up still asks for what lies before; unless the
      // oldest is the channel's first message (a reload of a channel read back to its start).
      if (first && (!pageFirst || compareMessages(first, pageFirst) < 0)) {
        if (startOf.get(channelId) === first.id) setHistory(channelId, { hasMore: false, nextBeforeId: null });
        else setHistory(channelId, { hasMore: true, nextBeforeId: first.id });
      } else {
        setHistory(channelId, { hasMore: page.hasMore, nextBeforeId: page.nextBeforeId });
        noteStart(channelId, merged, page.hasMore);
      }
      requests.finish(key, true);
    } catch (error) {
      requests.finish(key, false);
      loaded.delete(channelId);
      const text = errorText(error, 'appLayout.loadHistoryFail');
      setHistory(channelId, { error: text });
      deps.showToast(text, 'error');
    } finally {
      if (!disposed) setHistory(channelId, { loading: false });
    }
    if (reloadAfter.delete(channelId) && !disposed) await loadChannelHistory(channelId, true);
  }

  async function handleLoadMore(channelId: string): Promise<void> {
    const entry = history[channelId];
    if (!entry?.hasMore || !entry.nextBeforeId) return;
    if (olderInFlight.has(channelId)) return;
    const key = historyKey('channel', scopeOf(channelId).scope, channelId, entry.nextBeforeId);
    if (!requests.begin(key)) return;
    olderInFlight.add(channelId);
    try {
      const page = await fetchChannelPage(channelId, entry.nextBeforeId);
      if (disposed) return;
      let merged: Message[] = [];
      setList(channelId, (held) => (merged = mergeMessagesById(held, page.messages)));
      setHistory(channelId, { hasMore: page.hasMore, nextBeforeId: page.nextBeforeId });
      noteStart(channelId, merged, page.hasMore);
      requests.finish(key, true);
    } catch (error) {
      requests.finish(key, false);
      throw error;
    } finally {
      olderInFlight.delete(channelId);
    }
  }

  function forgetChannelHistory(channelIds: readonly string[], scopes: readonly string[]): void {
    const next = { ...history };
    for (const id of channelIds) {
      delete next[id];
      loaded.delete(id);
      startOf.delete(id);
      reloadAfter.delete(id);
      for (const scope of scopes) requests.clear('channel', scope, id);
    }
    history = next;
    for (const listener of Array.from(listeners)) listener();
  }

  async function post(channelId: string, message: Message, options: { parallel: boolean; quality?: string; onProgress?: SendOptions['onProgress'] } = { parallel: true }): Promise<void> {
    try {
      let content = message.content;
      let attachment = storedAttachment(message);
      const files = message.localAttachmentFiles ?? (message.localAttachmentFile ? [message.localAttachmentFile] : []);
      if (files.length > 0) {
        const sent = await sendFiles(deps.files, channelId, files, {
          ...options,
          quality: options.quality ?? message.localUploadQuality,
          onProgress: (percent, loaded, total) => {
            options.onProgress?.(percent, loaded, total);
            if (!disposed) updateMessage(channelId, message.id, (m) => (m.status === 'sending' ? { ...m, ...uploadProgress(percent, loaded, total) } : m));
          },
        });
        content = sent.content(message.content);
        attachment = sent.first;
      }
      const answer = await calls.post({ channelId, content, clientMessageId: message.id, replyToId: message.replyToId ?? null, attachment });
      if (disposed) return;
      setList(channelId, (list) => replaceOptimisticMessage(list, message.id, answer));
      deps.store.update((s) => (channelId in s.channelUnreads ? { ...s, channelUnreads: withoutKey(s.channelUnreads, channelId) } : s));
    } catch {
      if (disposed) return;
      updateMessage(channelId, message.id, (m) => (m.status === 'sent' ? m : { ...m, status: 'failed' }));
      deps.showToast(deps.t('appLayout.sendFail'), 'error');
    }
  }

  /** Shows the message at once as `sending`; true when the send started. */
  function handleSendMessage(content: string, replyToId: string | null = null, channelId: string | null = deps.selectedChannelId(), send: SendOptions = {}): boolean {
    if (!channelId) return false;
    const user = deps.currentUser();
    const id = newId();
    const message: Message = {
      id, clientMessageId: id, channelId, content, authorId: user.id, authorUsername: user.username,
      timestamp: now().toISOString(), reactions: [], status: 'sending',
    };
    if (replyToId) message.replyToId = replyToId;
    const files = send.files ? (Array.isArray(send.files) ? [...send.files] : [send.files]) : [];
    if (files.length === 1) message.localAttachmentFile = files[0]!;
    else if (files.length > 1) message.localAttachmentFiles = files;
    const first = files[0];
    if (first) {
      // The entry says what it carries before anything is uploaded: lists and previews read these.
      message.attachmentName = first.name;
      message.attachmentType = first.type;
      message.attachmentSize = first.size;
      message.localUploadProgress = 0;
      message.localUploadLoaded = 0;
      message.localUploadTotal = files.reduce((sum, f) => sum + f.size, 0);
      message.localUploadStage = 'preparing';
      if (send.quality) message.localUploadQuality = send.quality;
    }
    setList(channelId, (list) => insertMessageIfNew(list, message));
    const how: Parameters<typeof post>[2] = { parallel: true };
    if (send.quality) how.quality = send.quality;
    if (send.onProgress) how.onProgress = send.onProgress;
    void post(channelId, message, how);
    return true;
  }

  /** A sticker goes out at once: the entry carries the sticker's attachment and no text. */
  function handleSendSticker(attachment: Attachment, replyToId: string | null = null, channelId: string | null = deps.selectedChannelId()): boolean {
    if (!channelId || !attachment.url) return false;
    const user = deps.currentUser();
    const id = newId();
    const message: Message = {
      id, clientMessageId: id, channelId, content: '', authorId: user.id, authorUsername: user.username,
      timestamp: now().toISOString(), reactions: [], status: 'sending', ...stickerMessageFields(attachment),
    };
    if (replyToId) message.replyToId = replyToId;
    setList(channelId, (list) => insertMessageIfNew(list, message));
    void post(channelId, message);
    return true;
  }

  function handleRetryMessage(id: string, channelId: string): void {
    const message = deps.store.get().channelMessages[channelId]?.find((m) => m.id === id);
    if (!message || message.status !== 'failed') return;
    updateMessage(channelId, id, (m) => ({ ...m, status: 'sending' }));
    // A retry sends its files one after another, under the same client message id.
    void post(channelId, { ...message, status: 'sending' }, { parallel: false });
  }

  function react(channelId: string, messageId: string, emoji: string, add: boolean): void {
    const userId = deps.currentUser().id;
    const apply = (on: boolean) =>
      updateEverywhere(channelId, messageId, (m) => ({ ...m, reactions: on ? addReaction(m.reactions, emoji, userId) : removeReaction(m.reactions, emoji, userId) }));
    apply(add);
    const socket = deps.socket();
    const sent = socket ? (add ? socket.sendReactionAdd(channelId, messageId, emoji) : socket.sendReactionRemove(channelId, messageId, emoji)) : false;
    if (!sent) apply(!add);
  }

  const editKey = (channelId: string, messageId: string) => `${channelId}:${messageId}`;

  function finishPendingChannelEdit(channelId: string, messageId: string, ok: boolean): void {
    const key = editKey(channelId, messageId);
    const pending = pendingEdits.get(key);
    if (!pending) return;
    pendingEdits.delete(key);
    clearTimeout(pending.timer);
    pending.resolve(ok);
  }

  function handleEditChannelMessage(channelId: string, messageId: string, content: string, expectedEditedAt: string | null): Promise<boolean> {
    finishPendingChannelEdit(channelId, messageId, false);
    const socket = deps.socket();
    if (!socket || !socket.sendMessageEdit(channelId, messageId, content, expectedEditedAt ?? 'none')) return Promise.resolve(false);
    return new Promise<boolean>((resolve) => {
      const timer = setTimeout(() => {
        pendingEdits.delete(editKey(channelId, messageId));
        deps.showToast(deps.t('appLayout.editFail'), 'error');
        resolve(false);
      }, EDIT_CONFIRM_MS);
      pendingEdits.set(editKey(channelId, messageId), { resolve, timer });
    });
  }

  function handleDeleteChannelMessage(channelId: string, messageId: string): void {
    deps.socket()?.sendMessageDelete(channelId, messageId);
  }

  function handleTyping(): void {
    const channelId = deps.selectedChannelId();
    if (!channelId) return;
    deps.socket()?.sendTyping(channelId);
    typing = { channelId, tick: (typing?.tick ?? 0) + 1 };
    if (typingTimer) clearTimeout(typingTimer);
    typingTimer = setTimeout(() => {
      typing = null;
      typingTimer = null;
      tellSignals();
    }, TYPING_SHOWN_MS);
    tellSignals();
  }

  // My own typing and recording, for the voice island of the channel they happen in.
  const signalListeners = new Set<() => void>();
  function tellSignals(): void {
    for (const listener of Array.from(signalListeners)) listener();
  }

  /** I record a voice message in the selected channel: the others are told, and so is my own island. */
  function handleRecording(): void {
    const channelId = deps.selectedChannelId();
    if (!channelId) return;
    deps.socket()?.sendRecording?.(channelId);
    recording = { channelId, tick: (recording?.tick ?? 0) + 1 };
    if (recordingTimer) clearTimeout(recordingTimer);
    recordingTimer = setTimeout(() => {
      recording = null;
      recordingTimer = null;
      tellSignals();
    }, RECORDING_SHOWN_MS);
    tellSignals();
  }

  function handleActivity(activity: string): void {
    const channelId = deps.selectedChannelId();
    if (channelId) deps.socket()?.sendActivity?.(channelId, activity);
  }

  async function markLoadedChannelRead(channelId: string): Promise<void> {
    try {
      await calls.markRead({ channelId });
      deps.store.update((s) => (channelId in s.channelUnreads ? { ...s, channelUnreads: withoutKey(s.channelUnreads, channelId) } : s));
    } catch {
      // The count shown may now be wrong either way: the service's own snapshot puts it right.
      if (!disposed) deps.refreshUnreads?.();
    }
  }

  /**
   * The service refused a change made at once here: an edit fails its pending promise, a reaction
   * goes back to how it was for this member, and a deletion (the message stays) is told.
   */
  function handleActionFailed(channelId: string, messageId: string, action: string, emoji: string): void {
    if (action === 'edited') {
      finishPendingChannelEdit(channelId, messageId, false);
      return;
    }
    if (action === 'added' || action === 'removed') {
      if (!emoji) return;
      const userId = deps.currentUser().id;
      updateEverywhere(channelId, messageId, (m) => ({ ...m, reactions: action === 'added' ? removeReaction(m.reactions, emoji, userId) : addReaction(m.reactions, emoji, userId) }));
      deps.showToast(deps.t('appLayout.reactionFail'), 'error');
      return;
    }
    deps.showToast(deps.t('appLayout.deleteFail'), 'error');
  }

  /** Edits are confirmed by the gateway: its event for that message, or its refusal. */
  function attach(socket: ChatCommands): () => void {
    const offEdited = socket.onEvent('message_edited', (raw) => {
      const event = raw as { channelId?: unknown; messageId?: unknown };
      if (typeof event.channelId === 'string' && typeof event.messageId === 'string') finishPendingChannelEdit(event.channelId, event.messageId, true);
    });
    const offFailed = socket.onEvent('message_action_failed', (raw) => {
      const event = raw as { action?: unknown; channelId?: unknown; messageId?: unknown; emoji?: unknown };
      if (typeof event.channelId !== 'string' || typeof event.messageId !== 'string' || typeof event.action !== 'string') return;
      handleActionFailed(event.channelId, event.messageId, event.action, typeof event.emoji === 'string' ? event.emoji : '');
    });
    const off = () => {
      offEdited();
      offFailed();
    };
    disposers.push(off);
    return off;
  }

  function dispose(): void {
    disposed = true;
    for (const key of Array.from(pendingEdits.keys())) {
      const [channelId, messageId] = [key.slice(0, key.indexOf(':')), key.slice(key.indexOf(':') + 1)];
      finishPendingChannelEdit(channelId, messageId, false);
    }
    if (typingTimer) clearTimeout(typingTimer);
    if (recordingTimer) clearTimeout(recordingTimer);
    for (const off of disposers.splice(0)) off();
  }

  return {
    fetchChannelPage,
    loadChannelHistory,
    handleLoadMore,
    forgetChannelHistory,
    handleSendMessage,
    handleSendSticker,
    handleRetryMessage,
    handleChannelReact: (channelId: string, messageId: string, emoji: string) => react(channelId, messageId, emoji, true),
    handleChannelUnreact: (channelId: string, messageId: string, emoji: string) => react(channelId, messageId, emoji, false),
    handleEditChannelMessage,
    finishPendingChannelEdit,
    handleDeleteChannelMessage,
    handleTyping,
    markLoadedChannelRead,
    localTyping: () => typing,
    handleRecording,
    handleActivity,
    localRecording: () => recording,
    subscribeLocalSignals(listener: () => void): () => void {
      signalListeners.add(listener);
      return () => signalListeners.delete(listener);
    },
    history: (channelId: string): ChannelHistoryEntry => history[channelId] ?? EMPTY_HISTORY,
    historySnapshot: () => history,
    subscribeHistory(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    attach,
    dispose,
  };
}

function withoutKey<T>(record: Readonly<Record<string, T>>, key: string): Readonly<Record<string, T>> {
  const next = { ...record };
  delete next[key];
  return next;
}

/** The single-attachment fields a message holds, as the attachment a post sends again. */
export function storedAttachment(message: Message): Attachment | undefined {
  if (!message.attachmentUrl) return undefined;
  const out: Attachment = { url: message.attachmentUrl };
  if (message.attachmentPreviewUrl) out.previewUrl = message.attachmentPreviewUrl;
  if (message.attachmentName) out.name = message.attachmentName;
  if (message.attachmentType) out.type = message.attachmentType;
  if (message.attachmentSize !== undefined) out.size = message.attachmentSize;
  if (message.attachmentMeta) out.meta = message.attachmentMeta;
  return out;
}
