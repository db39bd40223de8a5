// What a member does to servers and channels: create a server and change it, leave or delete it,
// join the public server they are looking at, and create, change or delete channels. Each call
// goes to the service first; the member's space changes only with the service's answer.

import { api } from '../core/api';
import { channelsOf, type Channel, type ChannelOverride, type ChannelType, type Server } from '../core/records/server';
import type { Message } from '../core/records/message';
import { serverLink } from '../social/publicHandle';
import { placeChannel, removeChannel } from './serverState';
import { uploadServerIconWithProgress } from './iconUpload';

export interface ServerNav {
  selectedServerId: string | null;
  selectedChannelId: string | null;
  activeDmUserId: string | null;
  previewServer: Server | null;
  showFriends: boolean;
  showAudit: boolean;
  showChannelSidebar: boolean;
}

export interface ServerActionsState {
  servers: Server[];
  nav: ServerNav;
  channelMessages: Readonly<Record<string, Message[]>>;
  channelUnreads: Readonly<Record<string, number>>;
  joiningPreview: boolean;
}

export interface ActionsStore<S> {
  get(): S;
  update(change: (current: S) => S): void;
}

export type ServerCalls = Pick<typeof api, 'createServer' | 'uploadServerIcon' | 'updateServer' | 'leaveServer' | 'deleteServer' | 'joinServer' | 'createChannel' | 'updateChannel' | 'deleteChannel'> & {
  /** The icon upload that tells how far it has got. */
  uploadServerIconWithProgress?: typeof uploadServerIconWithProgress;
};

export interface ServerActionsDeps<S extends ServerActionsState> {
  store: ActionsStore<S>;
  calls?: ServerCalls;
  showToast: (text: string, type?: 'info' | 'error' | 'success') => void;
  t: (key: string, values?: Record<string, unknown>) => string;
  /** Writes the address bar (a history entry only when it changes). */
  writeAddress: (path: string, mode: 'push' | 'replace') => void;
  /** Forgets what was read of these channels' histories, for these scopes. */
  forgetHistory: (channelIds: readonly string[], scopes: readonly string[]) => void;
  loadHistory: (channelId: string, force: boolean) => void;
  /** These channels are gone or are no longer voice channels: a call in one of them ends. */
  endCallsIn: (channelIds: readonly string[]) => void;
  /** Opens a channel of a held server as a click on it would. */
  selectChannel: (channelId: string) => void;
  celebrate: (title: string, description: string) => void;
}

export interface ChannelOptions {
  private?: boolean;
  roleOverrides?: ChannelOverride[];
}

/** The first text channel of a server, else its first channel. */
export function firstChannelOf(server: Server): string | null {
  const channels = channelsOf(server);
  return (channels.find((c) => c.type === 'text') ?? channels[0])?.id ?? null;
}

function without<T>(record: Readonly<Record<string, T>>, ids: readonly string[]): Readonly<Record<string, T>> {
  if (!ids.some((id) => id in record)) return record;
  const next = { ...record };
  for (const id of ids) delete next[id];
  return next;
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : '');

export function createServerActions<S extends ServerActionsState>(deps: ServerActionsDeps<S>) {
  const { store, t, showToast } = deps;
  const io: ServerCalls = deps.calls ?? { ...api, uploadServerIconWithProgress };
  const setNav = (change: Partial<ServerNav>) => store.update((s) => ({ ...s, nav: { ...s.nav, ...change } }));
  const openServer = (server: Server, channelId: string | null, mode: 'push' | 'replace') => {
    setNav({ selectedServerId: server.id, selectedChannelId: channelId, showChannelSidebar: true, showFriends: false, showAudit: false, activeDmUserId: null, previewServer: null });
    deps.writeAddress(serverLink(server, channelId), mode);
  };

  const handleCreateServer = async (name: string, color: string, username: string, isPublic: boolean): Promise<Server> => {
    let server: Server;
    try {
      server = await io.createServer({ name, color, username, isPublic });
    } catch (error) {
      showToast(messageOf(error) || t('appLayout.serverCreateFail'), 'error');
      throw error;
    }
    store.update((s) => ({ ...s, servers: s.servers.some((x) => x.id === server.id) ? s.servers : [...s.servers, server] }));
    openServer(server, null, 'push');
    showToast(t('appLayout.serverCreated', { name: server.name }), 'success');
    return server;
  };

  const selectedMemberServer = (): Server | undefined => {
    const s = store.get();
    return s.servers.find((x) => x.id === s.nav.selectedServerId);
  };

  const handleServerIconChange = async (file: Blob, fileName?: string, onProgress?: (percent: number) => void): Promise<string> => {
    const server = selectedMemberServer();
    if (!server) throw new Error(t('appLayout.iconFail'));
    let iconUrl: string;
    try {
      iconUrl = onProgress && io.uploadServerIconWithProgress
        ? await io.uploadServerIconWithProgress(server.id, file, fileName, onProgress)
        : await io.uploadServerIcon(fileName ? { id: server.id, file, fileName } : { id: server.id, file });
    } catch (error) {
      showToast(messageOf(error) || t('appLayout.iconFail'), 'error');
      throw error;
    }
    store.update((s) => ({ ...s, servers: s.servers.map((x) => (x.id === server.id ? { ...x, iconUrl } : x)) }));
    showToast(t('appLayout.iconUpdated'), 'success');
    return iconUrl;
  };

  const handleUpdateServerSettings = async (changes: { name?: string; username?: string; isPublic?: boolean }): Promise<void> => {
    const server = selectedMemberServer();
    if (!server) throw new Error(t('apiErr.serverSettings'));
    let answer: unknown;
    try {
      answer = await io.updateServer({ id: server.id, changes });
    } catch (error) {
      showToast(messageOf(error) || t('apiErr.serverSettings'), 'error');
      throw error;
    }
    const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
    const kept: Partial<Server> = {};
    if (typeof a.name === 'string') kept.name = a.name;
    if (typeof a.acronym === 'string') kept.acronym = a.acronym;
    if (typeof a.username === 'string') kept.username = a.username;
    if (typeof a.isPublic === 'boolean') kept.isPublic = a.isPublic;
    store.update((s) => ({ ...s, servers: s.servers.map((x) => (x.id === server.id ? { ...x, ...kept } : x)) }));
    showToast(t('serverSettings.saved'), 'success');
  };

  /** The server leaves the member's space: its channels, messages, unread counts and histories with it. */
  const removeServer = (serverId: string) => {
    const before = store.get();
    const held = before.servers.find((x) => x.id === serverId) ?? (before.nav.previewServer?.id === serverId ? before.nav.previewServer : undefined);
    const ids = held ? channelsOf(held).map((c) => c.id) : [];
    deps.endCallsIn(ids);
    deps.forgetHistory(ids, ['member', `preview:${serverId}`]);
    const wasSelected = before.nav.selectedServerId === serverId;
    const servers = before.servers.filter((x) => x.id !== serverId);
    const next = wasSelected ? servers[0] : undefined;
    const channelId = next ? firstChannelOf(next) : null;
    store.update((s) => ({
      ...s,
      servers: s.servers.filter((x) => x.id !== serverId),
      channelMessages: without(s.channelMessages, ids),
      channelUnreads: without(s.channelUnreads, ids),
      nav: wasSelected
        ? { selectedServerId: next?.id ?? null, selectedChannelId: channelId, showChannelSidebar: next !== undefined, showAudit: false, showFriends: false, activeDmUserId: null, previewServer: null }
        : s.nav,
    }));
    if (wasSelected) deps.writeAddress(next ? serverLink(next, channelId) : '/', 'replace');
  };

  const handleLeaveServer = async (server: Server): Promise<void> => {
    try {
      await io.leaveServer({ id: server.id });
    } catch (error) {
      showToast(messageOf(error) || t('appLayout.leaveFail'), 'error');
      throw error;
    }
    removeServer(server.id);
    showToast(t('appLayout.leftServer', { name: server.name }), 'info');
  };

  const handleDeleteServer = async (server: Server): Promise<void> => {
    try {
      await io.deleteServer({ id: server.id });
    } catch (error) {
      showToast(messageOf(error) || t('appLayout.deleteServerFail'), 'error');
      throw error;
    }
    removeServer(server.id);
    showToast(t('appLayout.serverDeleted', { name: server.name }), 'info');
  };

  const handleJoinPreviewServer = async (): Promise<void> => {
    const preview = store.get().nav.previewServer;
    if (!preview || store.get().joiningPreview) return;
    store.update((s) => ({ ...s, joiningPreview: true }));
    let server: Server;
    try {
      server = await io.joinServer({ id: preview.id });
    } catch (error) {
      showToast(messageOf(error) || t('appLayout.serverJoinFail'), 'error');
      return;
    } finally {
      store.update((s) => ({ ...s, joiningPreview: false }));
    }
    store.update((s) => ({ ...s, servers: s.servers.some((x) => x.id === server.id) ? s.servers : [...s.servers, server] }));
    const joined = store.get().servers.find((x) => x.id === server.id) ?? server;
    const channelId = firstChannelOf(joined);
    openServer(joined, channelId, 'push');
    if (channelId) {
      // What was read as a visitor is read again as a member.
      deps.forgetHistory([channelId], ['member', `preview:${server.id}`]);
      deps.loadHistory(channelId, true);
    }
    deps.celebrate(t('appLayout.serverJoinedCelebrationTitle'), t('appLayout.serverJoinedCelebrationSub', { name: joined.name }));
  };

  /** The errors of the channel calls go unchanged to the dialog that asked. */
  const handleCreateChannel = async (name: string, type: ChannelType, options: ChannelOptions = {}): Promise<Channel> => {
    const server = selectedMemberServer();
    if (!server) throw new Error(t('apiErr.channelCreate'));
    const answer = await io.createChannel({ serverId: server.id, name, type, private: options.private ?? false, roleOverrides: options.roleOverrides ?? [] });
    const channel: Channel = { ...answer, serverId: answer.serverId || server.id };
    store.update((s) => ({ ...s, servers: s.servers.map((x) => (x.id === server.id ? placeChannel(x, channel) : x)) }));
    if (channel.type === 'text') deps.selectChannel(channel.id);
    return channel;
  };

  const serverWith = (channelId: string): Server | undefined => store.get().servers.find((x) => channelsOf(x).some((c) => c.id === channelId));

  const handleUpdateChannel = async (channelId: string, changes: { name?: string; type?: ChannelType; private?: boolean }): Promise<Channel> => {
    const answer = await io.updateChannel({ id: channelId, changes });
    const server = serverWith(channelId);
    const channel: Channel = { ...answer, serverId: answer.serverId || server?.id || '' };
    if (server) store.update((s) => ({ ...s, servers: s.servers.map((x) => (x.id === server.id ? placeChannel(x, channel) : x)) }));
    if (channel.type !== 'voice') deps.endCallsIn([channelId]);
    showToast(t('serverSettings.channelSaved'), 'success');
    return channel;
  };

  const handleDeleteChannel = async (channel: Pick<Channel, 'id' | 'name'>): Promise<void> => {
    await io.deleteChannel({ id: channel.id });
    const server = serverWith(channel.id);
    deps.endCallsIn([channel.id]);
    deps.forgetHistory([channel.id], server ? ['member', `preview:${server.id}`] : ['member']);
    const wasSelected = store.get().nav.selectedChannelId === channel.id;
    const remaining = server ? removeChannel(server, channel.id) : undefined;
    store.update((s) => ({
      ...s,
      servers: remaining ? s.servers.map((x) => (x.id === remaining.id ? removeChannel(x, channel.id) : x)) : s.servers,
      channelMessages: without(s.channelMessages, [channel.id]),
      channelUnreads: without(s.channelUnreads, [channel.id]),
    }));
    if (wasSelected && remaining) {
      const next = firstChannelOf(remaining);
      setNav({ selectedChannelId: next });
      deps.writeAddress(serverLink(remaining, next), 'replace');
    }
    showToast(t('serverSettings.channelDeleted', { name: channel.name }), 'success');
  };

  return {
    handleCreateServer,
    handleServerIconChange,
    handleUpdateServerSettings,
    handleLeaveServer,
    handleDeleteServer,
    handleJoinPreviewServer,
    handleCreateChannel,
    handleUpdateChannel,
    handleDeleteChannel,
    removeServer,
  };
}

export type ServerActions = ReturnType<typeof createServerActions>;
