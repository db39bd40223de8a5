import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { CORE_TEXTS, useEnglishTexts } from '../testing/englishTexts';
import { api } from './index';
import { calls } from './catalogue';

beforeAll(useEnglishTexts);

// Every id, token or name in a path is one segment, whatever it holds.
const ID = 'a/b?c#d é%';
const E = encodeURIComponent(ID);
const NOW = Date.UTC(2026, 11, 17, 12, 0, 0);
const file = new Blob(['png'], { type: 'image/png' });
const role = { id: ID, name: 'Mods', color: '#8b7bff', canManageRoles: true, canManageChannels: false, canViewAuditLog: false,
  canCreateInvites: false, canDeleteMessages: false, canPinMessages: false, canRecordVoice: false, canSendMessages: true,
  canJoinVoice: true, canSpeakVoice: true };

type Name = keyof typeof calls;

interface Row {
  call: Name;
  args?: unknown;
  method: string;
  url: string;
  headers?: string[];
  body?: unknown;
  credentials?: RequestCredentials;
  cache?: RequestCache;
  timeout: number | 'none';
  /** error:<fallback>, status:<key>, null|status:<key>, text:<key>, english:<text>, soft:<json>, ignored, silent, custom */
  failure: string;
}

const D = 'x-quorvale-device-id';
const A = ['x-quorvale-entry-url', 'x-quorvale-source'];
const J = 'content-type';

// prettier-ignore
const CATALOGUE: Row[] = [
  { call: 'register', args: { email: 'e', username: 'u', nickname: 'n', password: 'p', consent: true }, method: 'POST', url: '/auth/register', headers: [D, ...A, J], body: { email: 'e', username: 'u', nickname: 'n', password: 'p', consent: true }, timeout: 'none', failure: 'error:apiErr.register' },
  { call: 'login', args: { email: 'e', password: 'p' }, method: 'POST', url: '/auth/login', headers: [D, J], body: { email: 'e', password: 'p' }, timeout: 12_000, failure: 'custom' },
  { call: 'loginStart', args: { email: 'e' }, method: 'POST', url: '/auth/login/start', headers: [D, J], body: { email: 'e' }, timeout: 8_000, failure: 'error:apiErr.invalidRequest' },
  { call: 'requestEmailCode', args: { email: 'e' }, method: 'POST', url: '/auth/email-code/request', headers: [J], body: { email: 'e' }, timeout: 'none', failure: 'error:Не удалось отправить код' },
  { call: 'loginWithEmailCode', args: { email: 'e', code: '1' }, method: 'POST', url: '/auth/email-code/login', headers: [D, J], body: { email: 'e', code: '1' }, timeout: 'none', failure: 'error:Код недействителен или истёк' },
  { call: 'verifyEmail', args: { email: 'e', code: '1' }, method: 'POST', url: '/auth/verify-email', headers: [D, J], body: { email: 'e', code: '1' }, timeout: 'none', failure: 'error:apiErr.verifyFail' },
  { call: 'resendVerification', args: { email: 'e' }, method: 'POST', url: '/auth/resend-verification', headers: [J], body: { email: 'e' }, timeout: 'none', failure: 'silent' },
  { call: 'forgotPassword', args: { email: 'e' }, method: 'POST', url: '/auth/forgot-password', headers: [J], body: { email: 'e' }, timeout: 'none', failure: 'error:apiErr.requestError' },
  { call: 'resetPassword', args: { token: 't', newPassword: 'p' }, method: 'POST', url: '/auth/reset-password', headers: [J], body: { token: 't', newPassword: 'p' }, timeout: 'none', failure: 'error:apiErr.resetError' },
  { call: 'telegramBotLink', args: { code: 'c' }, method: 'POST', url: '/auth/telegram/bot-link', headers: [D, ...A, J], body: { code: 'c' }, timeout: 12_000, failure: 'error:Не удалось войти через Telegram' },
  { call: 'telegramMiniApp', args: { initData: 'q=1' }, method: 'POST', url: '/auth/telegram/mini-app', headers: [D, ...A, J], body: { initData: 'q=1' }, timeout: 12_000, failure: 'error:Не удалось войти через Telegram' },
  { call: 'createHandoffLink', method: 'POST', url: '/auth/handoff-link', headers: [D], timeout: 8_000, failure: 'error:Не удалось создать ссылку' },
  { call: 'redeemHandoff', args: { code: 'c' }, method: 'POST', url: '/auth/handoff', headers: [D, ...A, J], body: { code: 'c' }, timeout: 12_000, failure: 'error:Ссылка устарела' },
  { call: 'wsTicket', method: 'POST', url: '/auth/ws-ticket', cache: 'no-store', timeout: 8_000, failure: 'custom' },
  { call: 'logout', args: { token: 'tok' }, method: 'POST', url: '/auth/logout', headers: [D, 'authorization'], timeout: 'none', failure: 'silent' },

  { call: 'updateProfile', args: { username: 'u', nickname: 'n' }, method: 'PUT', url: '/me/profile', headers: [J], body: { username: 'u', nickname: 'n', bio: '' }, timeout: 'none', failure: 'error:apiErr.profileUpdate' },
  { call: 'updateStatus', args: { status: 'dnd' }, method: 'PUT', url: '/me/status', headers: [J], body: { status: 'dnd', customStatus: '' }, timeout: 'none', failure: 'error:apiErr.statusUpdate' },
  { call: 'uploadAvatar', args: { file }, method: 'POST', url: '/me/avatar', timeout: 'none', failure: 'error:apiErr.avatarUpload' },
  { call: 'changePassword', args: { currentPassword: 'a', newPassword: 'b' }, method: 'PUT', url: '/me/password', headers: [D, J], body: { currentPassword: 'a', newPassword: 'b' }, timeout: 'none', failure: 'error:apiErr.passwordChange' },
  { call: 'setInitialPassword', args: { newPassword: 'b' }, method: 'POST', url: '/me/password/initial', headers: [D, J], body: { newPassword: 'b' }, timeout: 'none', failure: 'error:Не удалось установить пароль' },
  { call: 'attachTelegramEmail', args: { email: 'e' }, method: 'POST', url: '/me/telegram/email', headers: [D, J], body: { email: 'e' }, timeout: 'none', failure: 'error:Не удалось сохранить email' },
  { call: 'saveLocale', args: { locale: 'en' }, method: 'PUT', url: '/me/locale', headers: [J], body: { locale: 'en' }, timeout: 'none', failure: 'error:apiErr.profileUpdate' },
  { call: 'mySessions', method: 'GET', url: '/me/sessions', cache: 'no-store', timeout: 10_000, failure: 'error:apiErr.sessionsFetch' },
  { call: 'revokeOtherSessions', method: 'DELETE', url: '/me/sessions/others', timeout: 'none', failure: 'error:apiErr.sessionRevoke' },
  { call: 'revokeSession', args: { id: ID }, method: 'DELETE', url: `/me/sessions/${E}`, timeout: 'none', failure: 'custom' },

  { call: 'listUsers', method: 'GET', url: '/users', cache: 'no-store', timeout: 10_000, failure: 'status:apiErr.usersFetchStatus' },
  { call: 'userByNickname', args: { nickname: `@${ID}` }, method: 'GET', url: `/users/by-nickname/${E}`, timeout: 10_000, failure: 'null|status:apiErr.usersFetchStatus' },
  { call: 'onlineUsers', method: 'GET', url: '/users/online', timeout: 10_000, failure: 'soft:[]' },
  { call: 'blockedUsers', method: 'GET', url: '/users/blocked', timeout: 10_000, failure: 'soft:[]' },
  { call: 'blockUser', args: { userId: ID }, method: 'POST', url: `/users/${E}/block`, timeout: 'none', failure: 'error:appLayout.blockFail' },
  { call: 'unblockUser', args: { userId: ID }, method: 'DELETE', url: `/users/${E}/block`, timeout: 'none', failure: 'error:appLayout.unblockFail' },
  { call: 'friends', method: 'GET', url: '/friends', timeout: 10_000, failure: 'soft:[]' },
  { call: 'friendRequests', method: 'GET', url: '/friends/requests', timeout: 'none', failure: 'ignored' },
  { call: 'sendFriendRequest', args: { token: ID }, method: 'POST', url: '/friends/request', headers: [J], body: { token: ID }, timeout: 'none', failure: 'error:apiErr.friendRequest' },
  { call: 'acceptFriendRequest', args: { id: ID }, method: 'POST', url: `/friends/requests/${E}/accept`, timeout: 'none', failure: 'error:apiErr.friendRequest' },
  { call: 'declineFriendRequest', args: { id: ID }, method: 'POST', url: `/friends/requests/${E}/decline`, timeout: 'none', failure: 'error:apiErr.friendRequest' },
  { call: 'searchFriends', args: { q: 'a&b=c #d' }, method: 'GET', url: '/friends/search?q=a%26b%3Dc+%23d', timeout: 'none', failure: 'soft:[]' },
  { call: 'friendInviteToken', method: 'GET', url: '/me/friend-invite', timeout: 'none', failure: 'ignored' },
  { call: 'regenerateFriendInvite', method: 'POST', url: '/me/friend-invite/regenerate', timeout: 'none', failure: 'ignored' },
  { call: 'friendInvite', args: { token: ID }, method: 'GET', url: `/friend-invite/${E}`, credentials: 'same-origin', timeout: 'none', failure: 'custom' },

  { call: 'listServers', method: 'GET', url: `/servers?_=${NOW}`, cache: 'no-store', timeout: 10_000, failure: 'status:apiErr.serversFetchStatus' },
  { call: 'server', args: { id: ID }, method: 'GET', url: `/servers/${E}`, timeout: 'none', failure: 'null|status:apiErr.serverFetchStatus' },
  { call: 'serverByUsername', args: { username: `@${ID}` }, method: 'GET', url: `/servers/by-username/${E}`, cache: 'no-store', timeout: 'none', failure: 'null|status:apiErr.serverFetchStatus' },
  { call: 'serverPreview', args: { id: ID }, method: 'GET', url: `/servers/${E}/preview`, timeout: 'none', failure: 'null|status:apiErr.serverPreviewStatus' },
  { call: 'createServer', args: { name: 'N', color: '#000000', username: 'h', isPublic: true }, method: 'POST', url: '/servers', headers: [J], body: { name: 'N', color: '#000000', username: 'h', isPublic: true }, timeout: 'none', failure: 'error:apiErr.serverCreate' },
  { call: 'joinServer', args: { id: ID }, method: 'POST', url: `/servers/${E}/join`, timeout: 'none', failure: 'error:apiErr.serverJoin' },
  { call: 'updateServer', args: { id: ID, changes: { name: 'M' } }, method: 'PATCH', url: `/servers/${E}`, headers: [J], body: { name: 'M' }, timeout: 'none', failure: 'error:apiErr.serverSettings' },
  { call: 'uploadServerIcon', args: { id: ID, file }, method: 'POST', url: `/servers/${E}/icon`, timeout: 'none', failure: 'error:apiErr.serverIcon' },
  { call: 'leaveServer', args: { id: ID }, method: 'DELETE', url: `/servers/${E}/members/me`, timeout: 'none', failure: 'error:apiErr.serverLeave' },
  { call: 'deleteServer', args: { id: ID }, method: 'DELETE', url: `/servers/${E}`, timeout: 'none', failure: 'error:apiErr.serverDelete' },
  { call: 'serverActivity', args: { id: ID }, method: 'GET', url: `/servers/${E}/activity`, timeout: 'none', failure: 'soft:[]' },
  { call: 'serverStats', args: { id: ID }, method: 'GET', url: `/servers/${E}/stats`, timeout: 'none', failure: 'soft:{"memberCount":0,"onlineCount":0,"voiceCount":0,"messagesWeek":0,"activeMembersWeek":0,"voiceSecondsTotal":0,"messagesPerDay":[]}' },
  { call: 'serverAudit', args: { id: ID }, method: 'GET', url: `/servers/${E}/audit`, timeout: 'none', failure: 'soft:[]' },
  { call: 'roleTags', args: { id: ID }, method: 'GET', url: `/servers/${E}/role-tags`, timeout: 'none', failure: 'soft:{}' },
  { call: 'serverMembers', args: { id: ID }, method: 'GET', url: `/servers/${E}/members`, timeout: 'none', failure: 'soft:[]' },
  { call: 'memberRoles', args: { id: ID }, method: 'GET', url: `/servers/${E}/members/roles`, timeout: 'none', failure: 'soft:[]' },
  { call: 'setMemberRoles', args: { id: ID, userId: ID, roleIds: ['r'] }, method: 'PUT', url: `/servers/${E}/members/${E}/roles`, headers: [J], body: { roleIds: ['r'] }, timeout: 'none', failure: 'error:apiErr.memberRoles' },
  { call: 'roles', args: { id: ID }, method: 'GET', url: `/servers/${E}/roles`, timeout: 'none', failure: 'error:apiErr.requestFailed' },
  { call: 'createRole', args: { id: ID, role: { name: 'R' } }, method: 'POST', url: `/servers/${E}/roles`, headers: [J], body: { name: 'R' }, timeout: 'none', failure: 'error:apiErr.roleCreate' },
  { call: 'saveRole', args: { id: ID, role }, method: 'PUT', url: `/servers/${E}/roles/${E}`, headers: [J], body: role, timeout: 'none', failure: 'error:apiErr.roleSave' },
  { call: 'deleteRole', args: { id: ID, roleId: ID }, method: 'DELETE', url: `/servers/${E}/roles/${E}`, timeout: 'none', failure: 'error:apiErr.roleDelete' },
  { call: 'createServerInvite', args: { id: ID }, method: 'POST', url: `/servers/${E}/invite`, timeout: 'none', failure: 'error:apiErr.inviteCreate' },
  { call: 'inviteFriends', args: { id: ID, userIds: ['u'], roles: {} }, method: 'POST', url: `/servers/${E}/invite-friends`, headers: [J], body: { userIds: ['u'], roles: {} }, timeout: 'none', failure: 'error:apiErr.inviteSend' },
  { call: 'serverInvite', args: { token: ID }, method: 'GET', url: `/server-invite/${E}`, credentials: 'same-origin', timeout: 12_000, failure: 'custom' },
  { call: 'joinByInvite', args: { token: ID }, method: 'POST', url: `/server-invite/${E}/join`, timeout: 12_000, failure: 'error:apiErr.serverJoin' },

  { call: 'createChannel', args: { serverId: ID, name: 'c', type: 'voice' }, method: 'POST', url: `/servers/${E}/channels`, headers: [J], body: { name: 'c', type: 'voice', private: false, roleOverrides: [] }, timeout: 'none', failure: 'error:apiErr.channelCreate' },
  { call: 'updateChannel', args: { id: ID, changes: { name: 'c' } }, method: 'PATCH', url: `/channels/${E}`, headers: [J], body: { name: 'c' }, timeout: 'none', failure: 'error:apiErr.channelUpdate' },
  { call: 'deleteChannel', args: { id: ID }, method: 'DELETE', url: `/channels/${E}`, timeout: 'none', failure: 'error:apiErr.channelDelete' },
  { call: 'channelPermissions', args: { id: ID }, method: 'GET', url: `/channels/${E}/permissions`, timeout: 'none', failure: 'error:serverSettings.channelAccessLoadFail' },
  { call: 'setChannelPermissions', args: { id: ID, roleOverrides: [] }, method: 'PUT', url: `/channels/${E}/permissions`, headers: [J], body: { roleOverrides: [] }, timeout: 'none', failure: 'text:apiErr.channelPerms' },

  { call: 'pushPublicKey', method: 'GET', url: '/notifications/public-key', cache: 'no-store', timeout: 10_000, failure: 'english:push key failed: ' },
  { call: 'pushSubscribe', args: { subscription: { endpoint: 'https://push.test/1', expirationTime: null, keys: { p256dh: 'k', auth: 'a' } }, preferences: { dm: true, mentions: true, calls: false, channels: false } }, method: 'POST', url: '/notifications/subscriptions', headers: [J], body: { endpoint: 'https://push.test/1', expirationTime: null, keys: { p256dh: 'k', auth: 'a' }, preferences: { dm: true, mentions: true, calls: false, channels: false } }, timeout: 10_000, failure: 'english:push subscribe failed: ' },
  { call: 'pushUnsubscribe', args: { endpoint: 'https://push.test/1' }, method: 'DELETE', url: '/notifications/subscriptions', headers: [J], body: { endpoint: 'https://push.test/1' }, timeout: 10_000, failure: 'english:push unsubscribe failed: ' },
  { call: 'mutedScopes', method: 'GET', url: '/notifications/channels/muted', timeout: 10_000, failure: 'english:muted notification scopes failed: ' },
  { call: 'muteChannel', args: { channelId: ID, muted: true }, method: 'PUT', url: `/notifications/channels/${E}/mute`, headers: [J], body: { muted: true }, timeout: 10_000, failure: 'english:channel notification preference failed: ' },
  { call: 'muteDm', args: { userId: ID, muted: false }, method: 'PUT', url: `/notifications/dms/${E}/mute`, headers: [J], body: { muted: false }, timeout: 10_000, failure: 'english:dm notification preference failed: ' },
  { call: 'muteServer', args: { serverId: ID, muted: true }, method: 'PUT', url: `/notifications/servers/${E}/mute`, headers: [J], body: { muted: true }, timeout: 10_000, failure: 'english:server notification preference failed: ' },

  { call: 'publicStats', method: 'GET', url: '/public-stats', timeout: 5_000, failure: 'status:apiErr.publicStatsStatus' },
];

interface Sent {
  url: string;
  init: RequestInit;
}

let sent: Sent[] = [];
let answer: () => Promise<Response> = async () => Response.json({});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(NOW);
  sent = [];
  answer = async () => Response.json({});
  vi.stubGlobal('fetch', vi.fn((url: string, init: RequestInit) => {
    sent.push({ url, init });
    return answer();
  }));
});
afterEach(() => {
  vi.useRealTimers();
});

function run(row: Row): Promise<unknown> {
  return (api[row.call] as (args: unknown) => Promise<unknown>)(row.args);
}

function english(key: string, values: Record<string, unknown> = {}): string {
  const text = CORE_TEXTS[key] ?? key;
  return text.replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(values[name]));
}

function hangUntilAborted(): Promise<Response> {
  const signal = sent.at(-1)?.init.signal;
  return new Promise((_, reject) => signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
}

describe('the REST catalogue', () => {
  it('has a row here for every call', () => {
    expect(CATALOGUE.map((r) => r.call).sort()).toEqual(Object.keys(calls).sort());
  });

  it.each(CATALOGUE)('$call: $method $url', async (row) => {
    // Only the request matters here; some calls refuse the empty answer.
    await run(row).catch(() => undefined);
    expect(sent).toHaveLength(1);
    const [{ url, init }] = sent as [Sent];
    expect(url).toBe(`${location.origin}/api${row.url}`);
    expect(init.method).toBe(row.method);
    expect(init.credentials).toBe(row.credentials ?? 'include');
    expect(init.cache).toBe(row.cache);
    const headers = new Headers(init.headers);
    expect([...headers.keys()].map((k) => k.toLowerCase()).sort()).toEqual([...(row.headers ?? [])].sort());
    if (headers.has('content-type')) expect(headers.get('content-type')).toBe('application/json');
    if (row.body !== undefined) expect(JSON.parse(String(init.body))).toEqual(row.body);
    else if (row.call === 'uploadAvatar' || row.call === 'uploadServerIcon') expect(init.body).toBeInstanceOf(FormData);
    else expect(init.body).toBeUndefined();
  });

  it.each(CATALOGUE)('$call gives up after $timeout ms', async (row) => {
    answer = hangUntilAborted;
    let settled = false;
    const outcome = run(row).then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    ).finally(() => (settled = true));
    if (row.timeout === 'none') {
      await vi.advanceTimersByTimeAsync(120_000);
      expect(settled).toBe(false);
      return;
    }
    await vi.advanceTimersByTimeAsync(row.timeout - 1);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const result = await outcome;
    if (row.failure.startsWith('soft:')) expect(result).toEqual({ value: JSON.parse(row.failure.slice(5)) });
    else if (row.failure === 'silent') expect(result).toEqual({ value: undefined });
    else expect((result as { error: Error }).error.message).toBe(english('apiErr.timeout', { seconds: row.timeout / 1000 }));
  });

  it.each(CATALOGUE.filter((r) => r.failure !== 'custom'))('$call on failure: $failure', async (row) => {
    let body: Response | undefined;
    const failWith = (status: number) => {
      answer = async () => (body = Response.json({ error: 'the moon is made of cheese' }, { status }));
      return run(row).then((value) => ({ value }), (error: unknown) => ({ error: (error as Error).message }));
    };
    const [kind, rest = ''] = row.failure.split(/:(.*)/s) as [string, string?];
    if (kind === 'error') expect(await failWith(500)).toEqual({ error: english(rest) });
    if (kind === 'status') {
      expect(await failWith(502)).toEqual({ error: english(rest, { status: 502 }) });
      expect(body?.bodyUsed).toBe(false);
    }
    if (kind === 'null|status') {
      expect(await failWith(403)).toEqual({ value: null });
      expect(await failWith(404)).toEqual({ value: null });
      expect(await failWith(500)).toEqual({ error: english(rest.replace('status:', ''), { status: 500 }) });
    }
    if (kind === 'text') {
      expect(await failWith(500)).toEqual({ error: english(rest) });
      expect(body?.bodyUsed).toBe(false);
    }
    if (kind === 'english') expect(await failWith(503)).toEqual({ error: `${rest}503` });
    if (kind === 'ignored') expect(await failWith(500)).not.toHaveProperty('error');
    if (kind === 'soft' || kind === 'silent') {
      const value = kind === 'soft' ? JSON.parse(rest) : undefined;
      const normalise = (v: unknown) => (v instanceof Map ? Object.fromEntries(v) : v);
      const viaStatus = await failWith(500);
      expect(normalise((viaStatus as { value: unknown }).value)).toEqual(value);
      answer = () => Promise.reject(new TypeError('Failed to fetch'));
      expect(normalise(await run(row))).toEqual(value);
    }
  });

  it('shows a known server sentence in place of the fallback', async () => {
    answer = async () => Response.json({ error: 'server owner  cannot leave\n' }, { status: 400 });
    await expect(api.leaveServer({ id: 's1' })).rejects.toThrow('The owner cannot leave their own server');
  });
});

describe('calls with their own rules', () => {
  it.each([
    ['403 with emailVerified false', 403, { error: 'email not verified', emailVerified: false }, 'EmailNotVerifiedError', 'Confirm your email to log in.'],
    ['403 without emailVerified', 403, { error: 'forbidden' }, 'ServiceError', 'Access denied'],
    ['400 with passwordNotSet', 400, { passwordNotSet: true }, 'PasswordNotSetError', 'Пароль для этого аккаунта ещё не установлен'],
    ['401 invalid credentials', 401, { error: 'invalid credentials' }, 'ServiceError', 'Invalid credentials'],
    ['429 rate limited', 429, { error: 'rate limit exceeded' }, 'ServiceError', 'Too many requests, try again later'],
    ['502 with an HTML page', 502, '<html>', 'ServiceError', 'Invalid credentials'],
  ])('login answered %s', async (_case, status, body, name, message) => {
    answer = async () => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
    const failure = (await api.login({ email: 'ann@test', password: 'x' }).catch((e: unknown) => e)) as Error & { email?: string };
    expect(failure.name).toBe(name);
    expect(failure.message).toBe(message);
    if (name === 'ServiceError') expect((failure as unknown as { status: number }).status).toBe(status);
    else expect(failure.email).toBe('ann@test');
  });

  it.each([
    ['a null user', { user: null, token: 't' }],
    ['a list as the user', { user: [{ id: 'u1' }], token: 't' }],
    ['a user without an id', { user: { email: 'a@b.c' }, token: 't' }],
    ['a numeric id', { user: { id: 5, email: 'a@b.c' }, token: 't' }],
  ])('a login answer with %s is a failed sign-in', async (_case, body) => {
    answer = async () => Response.json(body);
    await expect(api.login({ email: 'ann@test', password: 'x' })).rejects.toThrow('Request failed');
  });

  it.each([
    [401, true, 'Session ended, log in again'],
    [403, true, 'Session ended, log in again'],
    [500, false, 'Could not connect WebSocket (500)'],
  ])('ws-ticket answered %i', async (status, revoked, message) => {
    const events = vi.fn();
    window.addEventListener('quorvale:session-revoked', events);
    answer = async () => Response.json({ error: 'session revoked' }, { status });
    await expect(api.wsTicket()).rejects.toThrow(message);
    window.removeEventListener('quorvale:session-revoked', events);
    expect(events).toHaveBeenCalledTimes(revoked ? 1 : 0);
  });

  it('ws-ticket without a ticket in the answer fails', async () => {
    answer = async () => Response.json({});
    await expect(api.wsTicket()).rejects.toThrow('The server did not issue a WebSocket ticket');
  });

  it.each([
    ['userByNickname', () => api.userByNickname({ nickname: '@' })],
    ['userByNickname', () => api.userByNickname({ nickname: '' })],
    ['serverByUsername', () => api.serverByUsername({ username: '@' })],
  ])('%s of an empty handle makes no request', async (_name, call) => {
    await expect(call()).resolves.toBeNull();
    expect(sent).toHaveLength(0);
  });

  it('turns answers into records', async () => {
    answer = async () => Response.json([{ id: 's1', name: 'Moon', channels: [{ id: 'c1', type: 'voice', name: 'v' }], junk: 1 }]);
    const [server] = await api.listServers();
    expect(server?.categories.map((c) => [c.id, c.name])).toEqual([['voice', 'VOICE CHANNELS']]);
    expect(server).not.toHaveProperty('junk');
    answer = async () => Response.json({ path: '/handoff/abc' });
    await expect(api.createHandoffLink()).resolves.toBe(`${location.origin}/handoff/abc`);
    answer = async () => Response.json({ token: 'a/b' });
    await expect(api.createServerInvite({ id: 's1' })).resolves.toEqual({ token: 'a/b', link: `${location.origin}/invite/a%2Fb` });
    answer = async () => Response.json([{ userId: 'u1', roleName: 'Mod', roleColor: '#ffeedd' }, { roleName: 'x' }]);
    await expect(api.roleTags({ id: 's1' })).resolves.toEqual(new Map([['u1', { name: 'Mod', color: '#ffeedd' }]]));
    answer = async () => Response.json({ channelIds: ['c1'] });
    await expect(api.mutedScopes()).resolves.toEqual({ channelIds: ['c1'], dmUserIds: [], serverIds: [] });
    answer = async () => Response.json({ error: 'nope' }, { status: 500 });
    await expect(api.friendRequests()).resolves.toEqual([]);
  });
  it('invites friends without a roles field when no role was chosen', async () => {
    answer = async () => Response.json({ sent: 1 });
    await api.inviteFriends({ id: 's1', userIds: ['u1'] });
    expect(JSON.parse(String(sent[0]?.init.body))).toEqual({ userIds: ['u1'] });
  });
  it.each(['', '.', '..'])('asks nothing for the friend invite %j, which would leave its path', async (token) => {
    await expect(api.friendInvite({ token })).resolves.toBeNull();
    expect(sent).toHaveLength(0);
  });
});
