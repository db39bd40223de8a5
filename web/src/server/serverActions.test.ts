import { beforeAll, describe, expect, it, vi } from 'vitest';
import { ServiceError } from '../core/http/errors';
import { normaliseChannel, normaliseServer, type Server } from '../core/records/server';
import { chooseLanguage } from '../i18n';
import { createServerActions, type ServerActionsState, type ServerCalls } from './serverActions';

beforeAll(async () => {
  await chooseLanguage('en');
});

const club = normaliseServer({ id: 's1', name: 'Club', username: 'club', isMember: true, ownerId: 'ann', channels: [{ id: 'general', type: 'text', serverId: 's1' }, { id: 'lounge', type: 'voice', serverId: 's1' }] });
const hall = normaliseServer({ id: 's2', name: 'Hall', username: 'hall', isMember: true, ownerId: 'ann', channels: [{ id: 'stage', type: 'voice', serverId: 's2' }, { id: 'lobby', type: 'text', serverId: 's2' }] });

function setup(servers: Server[], nav: Partial<ServerActionsState['nav']> = {}, calls: Partial<ServerCalls> = {}) {
  let state: ServerActionsState = {
    servers,
    nav: { selectedServerId: null, selectedChannelId: null, activeDmUserId: null, previewServer: null, showFriends: false, showAudit: false, showChannelSidebar: false, ...nav },
    channelMessages: { general: [], lounge: [], lobby: [] },
    channelUnreads: { general: 2, lobby: 1 },
    joiningPreview: false,
  };
  const store = { get: () => state, update: (change: (s: ServerActionsState) => ServerActionsState) => void (state = change(state)) };
  const deps = {
    store,
    calls: calls as ServerCalls,
    showToast: vi.fn(),
    t: (key: string, values?: Record<string, unknown>) => (values?.name ? `${key}:${String(values.name)}` : key),
    writeAddress: vi.fn(),
    forgetHistory: vi.fn(),
    loadHistory: vi.fn(),
    endCallsIn: vi.fn(),
    selectChannel: vi.fn(),
    celebrate: vi.fn(),
  };
  return { actions: createServerActions(deps), deps, state: () => state };
}

describe('leaving and deleting a server', () => {
  it('leaving the selected server selects the first remaining one at its first text channel and drops what the server held', async () => {
    const { actions, deps, state } = setup([club, hall], { selectedServerId: 's1', selectedChannelId: 'general', showAudit: true }, { leaveServer: vi.fn(async () => undefined) });
    await actions.handleLeaveServer(club);
    expect(state().servers.map((s) => s.id)).toEqual(['s2']);
    expect(state().nav).toMatchObject({ selectedServerId: 's2', selectedChannelId: 'lobby', showChannelSidebar: true, showAudit: false });
    expect(Object.keys(state().channelMessages)).toEqual(['lobby']);
    expect(state().channelUnreads).toEqual({ lobby: 1 });
    expect(deps.endCallsIn).toHaveBeenCalledWith(['general', 'lounge']);
    expect(deps.forgetHistory).toHaveBeenCalledWith(['general', 'lounge'], ['member', 'preview:s1']);
    expect(deps.writeAddress).toHaveBeenCalledWith('/s/hall/c/lobby', 'replace');
    expect(deps.showToast).toHaveBeenCalledWith('appLayout.leftServer:Club', 'info');
  });

  it('leaving the last server shows home', async () => {
    const { actions, deps, state } = setup([club], { selectedServerId: 's1', selectedChannelId: 'general', showChannelSidebar: true }, { deleteServer: vi.fn(async () => undefined) });
    await actions.handleDeleteServer(club);
    expect(state().nav).toMatchObject({ selectedServerId: null, selectedChannelId: null, showChannelSidebar: false });
    expect(deps.writeAddress).toHaveBeenCalledWith('/', 'replace');
    expect(deps.showToast).toHaveBeenCalledWith('appLayout.serverDeleted:Club', 'info');
  });

  it('leaving a server that is not open keeps the selection; a refusal changes nothing and goes back to the dialog', async () => {
    const refused = new ServiceError('server owner cannot leave', 400);
    const { actions, deps, state } = setup([club, hall], { selectedServerId: 's2', selectedChannelId: 'lobby' }, { leaveServer: vi.fn(async () => Promise.reject(refused)) });
    await expect(actions.handleLeaveServer(club)).rejects.toBe(refused);
    expect(state().servers).toHaveLength(2);
    expect(deps.showToast).toHaveBeenCalledWith('server owner cannot leave', 'error');
    deps.calls.leaveServer = vi.fn(async () => undefined);
    await actions.handleLeaveServer(club);
    expect(state().nav).toMatchObject({ selectedServerId: 's2', selectedChannelId: 'lobby' });
    expect(deps.writeAddress).not.toHaveBeenCalled();
  });
});

describe('channels', () => {
  it('a created text channel is placed by type and opened; a voice channel is only placed', async () => {
    const createChannel = vi.fn(async (a: { name: string; type: 'text' | 'voice' }) => normaliseChannel({ id: a.name, name: a.name, type: a.type }));
    const { actions, deps, state } = setup([club], { selectedServerId: 's1', selectedChannelId: 'general' }, { createChannel });
    await actions.handleCreateChannel('news', 'text', { private: true, roleOverrides: [] });
    await actions.handleCreateChannel('stage', 'voice');
    expect(createChannel).toHaveBeenCalledWith({ serverId: 's1', name: 'news', type: 'text', private: true, roleOverrides: [] });
    expect(state().servers[0]!.categories.map((c) => c.channels.map((x) => x.id))).toEqual([['general', 'news'], ['lounge', 'stage']]);
    expect(state().servers[0]!.categories[0]!.channels[1]!.serverId).toBe('s1');
    expect(deps.selectChannel).toHaveBeenCalledTimes(1);
    expect(deps.selectChannel).toHaveBeenCalledWith('news');
  });

  it('a refusal reaches the dialog unchanged, with no toast of its own', async () => {
    const refused = new ServiceError('not allowed to manage channels', 403);
    const { actions, deps, state } = setup([club], { selectedServerId: 's1' }, { createChannel: vi.fn(async () => Promise.reject(refused)), deleteChannel: vi.fn(async () => Promise.reject(refused)) });
    await expect(actions.handleCreateChannel('news', 'text')).rejects.toBe(refused);
    await expect(actions.handleDeleteChannel({ id: 'general', name: 'general' })).rejects.toBe(refused);
    expect(deps.showToast).not.toHaveBeenCalled();
    expect(state().servers[0]).toBe(club);
  });

  it('a voice channel turned text ends its call and moves to the text category', async () => {
    const { actions, deps, state } = setup([club], { selectedServerId: 's1' }, { updateChannel: vi.fn(async () => normaliseChannel({ id: 'lounge', name: 'Lounge', type: 'text' })) });
    await actions.handleUpdateChannel('lounge', { type: 'text' });
    expect(deps.endCallsIn).toHaveBeenCalledWith(['lounge']);
    expect(state().servers[0]!.categories.map((c) => [c.id, c.channels.map((x) => x.id)])).toEqual([['text', ['general', 'lounge']]]);
    expect(deps.showToast).toHaveBeenCalledWith('serverSettings.channelSaved', 'success');
  });

  it('deleting the open channel opens the server’s first text channel and drops the channel’s messages and count', async () => {
    const { actions, deps, state } = setup([hall], { selectedServerId: 's2', selectedChannelId: 'lobby' }, { deleteChannel: vi.fn(async () => undefined) });
    await actions.handleDeleteChannel({ id: 'lobby', name: 'lobby' });
    expect(state().servers[0]!.categories.map((c) => c.id)).toEqual(['voice']);
    expect(state().nav.selectedChannelId).toBe('stage');
    expect(state().channelUnreads).toEqual({ general: 2 });
    expect('lobby' in state().channelMessages).toBe(false);
    expect(deps.forgetHistory).toHaveBeenCalledWith(['lobby'], ['member', 'preview:s2']);
    expect(deps.writeAddress).toHaveBeenCalledWith('/s/hall/c/stage', 'replace');
    expect(deps.showToast).toHaveBeenCalledWith('serverSettings.channelDeleted:lobby', 'success');
  });
});

describe('joining the previewed server', () => {
  const peek = normaliseServer({ id: 's9', name: 'Open', username: 'open', isPublic: true, channels: [{ id: 'v9', type: 'voice' }, { id: 't9', type: 'text' }] }, { preview: true });

  it('the joined server is added and opened at its first text channel, read again as a member, with a celebration', async () => {
    const joinServer = vi.fn(async () => normaliseServer({ id: 's9', name: 'Open', username: 'open', isMember: true, channels: [{ id: 'v9', type: 'voice' }, { id: 't9', type: 'text' }] }));
    const { actions, deps, state } = setup([club], { selectedServerId: 's9', selectedChannelId: 't9', previewServer: peek }, { joinServer });
    const running = actions.handleJoinPreviewServer();
    expect(state().joiningPreview).toBe(true);
    await running;
    expect(state().joiningPreview).toBe(false);
    expect(state().servers.map((s) => [s.id, s.preview ?? false])).toEqual([['s1', false], ['s9', false]]);
    expect(state().nav).toMatchObject({ previewServer: null, selectedServerId: 's9', selectedChannelId: 't9', showChannelSidebar: true });
    expect(deps.writeAddress).toHaveBeenCalledWith('/s/open/c/t9', 'push');
    expect(deps.forgetHistory).toHaveBeenCalledWith(['t9'], ['member', 'preview:s9']);
    expect(deps.loadHistory).toHaveBeenCalledWith('t9', true);
    expect(deps.celebrate).toHaveBeenCalledWith('appLayout.serverJoinedCelebrationTitle', 'appLayout.serverJoinedCelebrationSub:Open');
  });

  it('a refused join only shows the toast; without a preview nothing is sent', async () => {
    const joinServer = vi.fn(async () => Promise.reject(new ServiceError('this server is invite-only', 403)));
    const { actions, deps, state } = setup([club], { selectedServerId: 's9', previewServer: peek }, { joinServer });
    await expect(actions.handleJoinPreviewServer()).resolves.toBeUndefined();
    expect(deps.showToast).toHaveBeenCalledWith('this server is invite-only', 'error');
    expect(state().nav.previewServer).toBe(peek);
    expect(state().joiningPreview).toBe(false);
    const bare = setup([club], {}, { joinServer });
    await bare.actions.handleJoinPreviewServer();
    expect(joinServer).toHaveBeenCalledTimes(1);
  });
});

describe('creating and changing a server', () => {
  it('a new server is added and opened with a toast; a refusal shows the service’s words and reaches the dialog', async () => {
    const made = normaliseServer({ id: 's5', name: 'New', username: 'new', isMember: true, channels: [{ id: 'n1', type: 'text' }] });
    const { actions, deps, state } = setup([club], { activeDmUserId: 'bob', showFriends: true }, { createServer: vi.fn(async () => made) });
    await actions.handleCreateServer('New', '#112233', 'new', false);
    expect(state().servers.map((s) => s.id)).toEqual(['s1', 's5']);
    expect(state().nav).toMatchObject({ selectedServerId: 's5', selectedChannelId: null, activeDmUserId: null, showFriends: false, showChannelSidebar: true });
    expect(deps.writeAddress).toHaveBeenCalledWith('/s/new', 'push');
    expect(deps.showToast).toHaveBeenCalledWith('appLayout.serverCreated:New', 'success');
    deps.calls.createServer = vi.fn(async () => Promise.reject(new ServiceError('public handle already taken', 409)));
    await expect(actions.handleCreateServer('New', '#112233', 'new', false)).rejects.toThrow('public handle already taken');
    expect(deps.showToast).toHaveBeenLastCalledWith('public handle already taken', 'error');
  });

  it('the settings and icon answers are kept in the selected server', async () => {
    const { actions, state } = setup([club], { selectedServerId: 's1' }, {
      updateServer: vi.fn(async () => ({ name: 'Club 2', acronym: 'C2', username: 'club2', isPublic: true, ownerId: 'someone-else' })),
      uploadServerIcon: vi.fn(async () => '/media/icons/s1.png'),
    });
    await actions.handleUpdateServerSettings({ name: 'Club 2' });
    await actions.handleServerIconChange(new Blob(['x']));
    expect(state().servers[0]).toMatchObject({ name: 'Club 2', acronym: 'C2', username: 'club2', isPublic: true, ownerId: 'ann', iconUrl: '/media/icons/s1.png' });
  });

  it('an icon sent with a progress callback goes by the upload that reports it', async () => {
    const plain = vi.fn(async () => '/media/icons/plain.png');
    const withProgress = vi.fn(async (_id: string, _file: Blob, _name: string | undefined, onProgress: (percent: number) => void) => {
      onProgress(40);
      return '/media/icons/s1-b.png';
    });
    const { actions, state } = setup([club], { selectedServerId: 's1' }, { uploadServerIcon: plain, uploadServerIconWithProgress: withProgress });
    const seen: number[] = [];
    await actions.handleServerIconChange(new Blob(['x']), 'i.png', (percent) => seen.push(percent));
    expect(plain).not.toHaveBeenCalled();
    expect(withProgress).toHaveBeenCalledWith('s1', expect.any(Blob), 'i.png', expect.any(Function));
    expect(seen).toEqual([40]);
    expect(state().servers[0]?.iconUrl).toBe('/media/icons/s1-b.png');
  });
});
