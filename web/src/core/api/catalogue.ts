import { EmailNotVerifiedError, PasswordNotSetError, ServiceError } from '../http/errors';
import { errorBody, serverErrorText } from '../http/serverErrors';
import { sessionRevoked } from '../http/session';
import { translate } from '../http/translate';
import { isObject, list, str, type Json } from '../records/fields';
import { normaliseAuthSession, normaliseFriendRequest, type AuthSession, type FriendRequest } from '../records/people';
import {
  defaultServerStats,
  normaliseChannel,
  normaliseInvitePreview,
  normaliseServer,
  normaliseServerStats,
  roleTagMap,
  type Channel,
  type ChannelOverride,
  type InvitePreview,
  type MemberRoles,
  type Role,
  type RoleTag,
  type Server,
  type ServerMember,
  type ServerStats,
} from '../records/server';
import { isUserRecord, normaliseUser, userFromLoginAnswer, type User } from '../records/user';
import { defineCall, path } from './request';

// The REST calls of the client core, one row each. Timeouts are in ms; NONE is a call without a
// client limit. Every id, token or name taken into a path is percent-encoded by `path`.

const NONE = Infinity;

export interface LoginAnswer {
  user: User;
  token?: string;
  casinoAuthToken?: string;
  raw: Json;
}

function loginAnswer(json: unknown): LoginAnswer {
  const raw = isObject(json) ? json : {};
  // Signing in as a user without an id would open the app for nobody: it is a failed sign-in.
  if (!isUserRecord(raw.user)) throw new Error(translate('apiErr.requestFailed'));
  const answer: LoginAnswer = { user: userFromLoginAnswer(raw), raw };
  if (typeof raw.token === 'string') answer.token = raw.token;
  if (typeof raw.casinoAuthToken === 'string') answer.casinoAuthToken = raw.casinoAuthToken;
  return answer;
}

const users = (json: unknown): User[] => list(json).map((u) => normaliseUser(u));
const servers = (json: unknown): Server[] => list(json).map((s) => normaliseServer(s));
const field = (name: string) => (json: unknown): unknown => (isObject(json) ? json[name] : undefined);
const asJson = (json: unknown): unknown => json;
const emptyList = (): never[] => [];
// An invite the service answers with a failed status is none; a request that gets no answer at all
// is a failure of its own, which the invite pages show as such rather than as an invalid link.
const noInvite = async () => null;

/** A handle as typed, without its leading "@". */
function bareHandle(value: string): string {
  return value.replace(/^@/, '');
}

export interface PushSubscriptionBody {
  endpoint: string;
  expirationTime: number | null;
  keys: Record<string, string>;
}

export interface PushPreferences {
  dm: boolean;
  mentions: boolean;
  calls: boolean;
  channels: boolean;
}

export interface MutedScopes {
  channelIds: string[];
  dmUserIds: string[];
  serverIds: string[];
}

const strings = (value: unknown): string[] => list(value).filter((v): v is string => typeof v === 'string');

export const calls = {
  // --- authentication ------------------------------------------------------------------------------
  register: defineCall<{ email: string; username: string; nickname: string; password: string; consent: boolean }, unknown>({
    method: 'POST', path: () => '/auth/register', headers: ['D', 'A'], timeoutMs: NONE,
    body: (a) => ({ email: a.email, username: a.username, nickname: a.nickname, password: a.password, consent: a.consent }),
    failure: { kind: 'error', fallback: 'apiErr.register' }, answer: asJson,
  }),
  login: defineCall<{ email: string; password: string }, LoginAnswer>({
    method: 'POST', path: () => '/auth/login', headers: ['D'], timeoutMs: 12_000,
    body: (a) => ({ email: a.email, password: a.password }), storesToken: true,
    failure: {
      kind: 'custom',
      handle: async (response: Response, a: { email: string }) => {
        const body = await errorBody(response);
        if (response.status === 403 && body.emailVerified === false) {
          throw new EmailNotVerifiedError(serverErrorText(body.error, 'apiErr.verifyToLogin'), a.email);
        }
        if (response.status === 400 && body.passwordNotSet === true) {
          throw new PasswordNotSetError(serverErrorText(body.error, 'Пароль для этого аккаунта ещё не установлен'), a.email);
        }
        const code = typeof body.error === 'string' ? body.error : undefined;
        throw new ServiceError(serverErrorText(body.error, 'apiErr.invalidCreds'), response.status, code);
      },
    },
    answer: loginAnswer,
  }),
  loginStart: defineCall<{ email: string }, { passwordAvailable: boolean }>({
    method: 'POST', path: () => '/auth/login/start', headers: ['D'], timeoutMs: 8_000, jsonTimeoutMs: 8_000,
    body: (a) => ({ email: a.email }), failure: { kind: 'error', fallback: 'apiErr.invalidRequest' },
    answer: (json) => ({ passwordAvailable: isObject(json) && json.passwordAvailable === true }),
  }),
  requestEmailCode: defineCall<{ email: string }>({
    method: 'POST', path: () => '/auth/email-code/request', timeoutMs: NONE, body: (a) => ({ email: a.email }),
    failure: { kind: 'error', fallback: 'Не удалось отправить код' },
  }),
  loginWithEmailCode: defineCall<{ email: string; code: string }, LoginAnswer>({
    method: 'POST', path: () => '/auth/email-code/login', headers: ['D'], timeoutMs: NONE, storesToken: true,
    body: (a) => ({ email: a.email, code: a.code }),
    failure: { kind: 'error', fallback: 'Код недействителен или истёк' }, answer: loginAnswer,
  }),
  verifyEmail: defineCall<{ email: string; code: string }, LoginAnswer>({
    method: 'POST', path: () => '/auth/verify-email', headers: ['D'], timeoutMs: NONE, storesToken: true,
    body: (a) => ({ email: a.email, code: a.code }), failure: { kind: 'error', fallback: 'apiErr.verifyFail' },
    answer: loginAnswer,
  }),
  resendVerification: defineCall<{ email: string }>({
    method: 'POST', path: () => '/auth/resend-verification', timeoutMs: NONE, body: (a) => ({ email: a.email }),
    failure: { kind: 'silent' },
  }),
  forgotPassword: defineCall<{ email: string }, unknown>({
    method: 'POST', path: () => '/auth/forgot-password', timeoutMs: NONE, body: (a) => ({ email: a.email }),
    failure: { kind: 'error', fallback: 'apiErr.requestError' }, answer: asJson,
  }),
  resetPassword: defineCall<{ token: string; newPassword: string }>({
    method: 'POST', path: () => '/auth/reset-password', timeoutMs: NONE,
    body: (a) => ({ token: a.token, newPassword: a.newPassword }), failure: { kind: 'error', fallback: 'apiErr.resetError' },
  }),
  telegramBotLink: defineCall<{ code: string }, LoginAnswer>({
    method: 'POST', path: () => '/auth/telegram/bot-link', headers: ['D', 'A'], timeoutMs: 12_000, jsonTimeoutMs: 12_000,
    body: (a) => ({ code: a.code }), storesToken: true,
    failure: { kind: 'error', fallback: 'Не удалось войти через Telegram' }, answer: loginAnswer,
  }),
  telegramMiniApp: defineCall<{ initData: string }, LoginAnswer>({
    method: 'POST', path: () => '/auth/telegram/mini-app', headers: ['D', 'A'], timeoutMs: 12_000, jsonTimeoutMs: 12_000,
    body: (a) => ({ initData: a.initData }), storesToken: true,
    failure: { kind: 'error', fallback: 'Не удалось войти через Telegram' }, answer: loginAnswer,
  }),
  createHandoffLink: defineCall<void, string>({
    method: 'POST', path: () => '/auth/handoff-link', headers: ['D'], timeoutMs: 8_000, jsonTimeoutMs: 8_000,
    failure: { kind: 'error', fallback: 'Не удалось создать ссылку' },
    answer: (json) => new URL(str(isObject(json) ? json.path : undefined), location.origin).href,
  }),
  redeemHandoff: defineCall<{ code: string }, { user?: User; token?: string }>({
    method: 'POST', path: () => '/auth/handoff', headers: ['D', 'A'], timeoutMs: 12_000, jsonTimeoutMs: 12_000,
    body: (a) => ({ code: a.code }), storesToken: true, failure: { kind: 'error', fallback: 'Ссылка устарела' },
    answer: (json) => {
      const raw = isObject(json) ? json : {};
      const answer: { user?: User; token?: string } = {};
      if (isObject(raw.user)) answer.user = userFromLoginAnswer(raw);
      if (typeof raw.token === 'string') answer.token = raw.token;
      return answer;
    },
  }),
  wsTicket: defineCall<void, string>({
    method: 'POST', path: () => '/auth/ws-ticket', cache: 'no-store', timeoutMs: 8_000,
    failure: {
      kind: 'custom',
      handle: async (response: Response) => {
        if (response.status === 401 || response.status === 403) throw sessionRevoked();
        throw new Error(translate('apiErr.wsTicketConnect', { status: response.status }));
      },
    },
    answer: (json) => {
      const ticket = isObject(json) ? json.ticket : undefined;
      if (typeof ticket !== 'string' || ticket === '') throw new Error(translate('apiErr.wsTicketMissing'));
      return ticket;
    },
  }),
  // Sent with the token captured before it was cleared; see `logout`.
  logout: defineCall<{ token: string | null }>({
    method: 'POST', path: () => '/auth/logout', headers: ['D'], timeoutMs: NONE,
    authorization: (a) => (a.token ? `Bearer ${a.token}` : null), failure: { kind: 'silent' },
  }),

  // --- current user --------------------------------------------------------------------------------
  updateProfile: defineCall<{ username: string; nickname: string; bio?: string; discoverable?: boolean }, User>({
    method: 'PUT', path: () => '/me/profile', timeoutMs: NONE,
    body: (a) => ({
      username: a.username, nickname: a.nickname, bio: a.bio ?? '',
      ...(a.discoverable === undefined ? {} : { discoverable: a.discoverable }),
    }),
    failure: { kind: 'error', fallback: 'apiErr.profileUpdate' },
    answer: (json) => normaliseUser(isObject(json) ? json.user : undefined),
  }),
  updateStatus: defineCall<{ status: 'online' | 'idle' | 'dnd' | 'invisible'; customStatus?: string }, unknown>({
    method: 'PUT', path: () => '/me/status', timeoutMs: NONE,
    body: (a) => ({ status: a.status, customStatus: a.customStatus ?? '' }),
    failure: { kind: 'error', fallback: 'apiErr.statusUpdate' }, answer: asJson,
  }),
  uploadAvatar: defineCall<{ file: Blob; fileName?: string }, string>({
    method: 'POST', path: () => '/me/avatar', timeoutMs: NONE,
    body: (a) => formWith('avatar', a.file, a.fileName), failure: { kind: 'error', fallback: 'apiErr.avatarUpload' },
    answer: (json) => str(field('avatarUrl')(json)),
  }),
  changePassword: defineCall<{ currentPassword: string; newPassword: string }, unknown>({
    method: 'PUT', path: () => '/me/password', headers: ['D'], timeoutMs: NONE, storesToken: true,
    body: (a) => ({ currentPassword: a.currentPassword, newPassword: a.newPassword }),
    failure: { kind: 'error', fallback: 'apiErr.passwordChange' }, answer: asJson,
  }),
  setInitialPassword: defineCall<{ newPassword: string }, unknown>({
    method: 'POST', path: () => '/me/password/initial', headers: ['D'], timeoutMs: NONE, storesToken: true,
    body: (a) => ({ newPassword: a.newPassword }),
    failure: { kind: 'error', fallback: 'Не удалось установить пароль' }, answer: asJson,
  }),
  attachTelegramEmail: defineCall<{ email: string; code?: string }, { verificationRequired: boolean; email: string; user?: User }>({
    method: 'POST', path: () => '/me/telegram/email', headers: ['D'], timeoutMs: NONE, storesToken: true,
    body: (a) => (a.code === undefined ? { email: a.email } : { email: a.email, code: a.code }),
    failure: { kind: 'error', fallback: 'Не удалось сохранить email' },
    answer: (json, a) => {
      const raw = isObject(json) ? json : {};
      const answer: { verificationRequired: boolean; email: string; user?: User } = {
        verificationRequired: raw.verificationRequired === true,
        email: str(raw.email, a.email),
      };
      if (isObject(raw.user)) answer.user = normaliseUser(raw.user);
      return answer;
    },
  }),
  // The settings say whether the language reached the profile, so a refusal must come back here.
  saveLocale: defineCall<{ locale: string }>({
    method: 'PUT', path: () => '/me/locale', timeoutMs: NONE, body: (a) => ({ locale: a.locale }),
    failure: { kind: 'error', fallback: 'apiErr.profileUpdate' },
  }),
  mySessions: defineCall<void, AuthSession[]>({
    method: 'GET', path: () => '/me/sessions', cache: 'no-store', timeoutMs: 10_000,
    failure: { kind: 'error', fallback: 'apiErr.sessionsFetch' },
    answer: (json) => list(isObject(json) ? json.sessions : undefined).map(normaliseAuthSession),
  }),
  revokeSession: defineCall<{ id: string }>({
    method: 'DELETE', path: (a) => path`/me/sessions/${a.id}`, timeoutMs: NONE,
    failure: {
      kind: 'custom',
      handle: async (response) => {
        if (response.status === 401 || response.status === 403) throw sessionRevoked();
        const body = await errorBody(response);
        const code = typeof body.error === 'string' ? body.error : undefined;
        throw new ServiceError(serverErrorText(body.error, 'apiErr.sessionRevoke'), response.status, code);
      },
    },
  }),
  revokeOtherSessions: defineCall<void>({
    method: 'DELETE', path: () => '/me/sessions/others', timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.sessionRevoke' },
  }),

  // --- users and friends ---------------------------------------------------------------------------
  listUsers: defineCall<void, User[]>({
    method: 'GET', path: () => '/users', cache: 'no-store', timeoutMs: 10_000,
    failure: { kind: 'status', key: 'apiErr.usersFetchStatus' }, answer: users,
  }),
  userByNickname: defineCall<{ nickname: string }, User | null>({
    method: 'GET', path: (a) => path`/users/by-nickname/${bareHandle(a.nickname)}`, timeoutMs: 10_000,
    skip: (a) => (bareHandle(a.nickname) === '' ? { value: null } : undefined),
    failure: { kind: 'statusOrNull', key: 'apiErr.usersFetchStatus' }, answer: (json) => normaliseUser(json),
  }),
  onlineUsers: defineCall<void, unknown[]>({
    method: 'GET', path: () => '/users/online', timeoutMs: 10_000, failure: { kind: 'soft', value: emptyList }, answer: list,
  }),
  blockedUsers: defineCall<void, unknown[]>({
    method: 'GET', path: () => '/users/blocked', timeoutMs: 10_000, failure: { kind: 'soft', value: emptyList }, answer: list,
  }),
  // A refused block changes nothing on the service, so it must not look done here either.
  blockUser: defineCall<{ userId: string }>({
    method: 'POST', path: (a) => path`/users/${a.userId}/block`, timeoutMs: NONE, failure: { kind: 'error', fallback: 'appLayout.blockFail' },
  }),
  unblockUser: defineCall<{ userId: string }>({
    method: 'DELETE', path: (a) => path`/users/${a.userId}/block`, timeoutMs: NONE, failure: { kind: 'error', fallback: 'appLayout.unblockFail' },
  }),
  friends: defineCall<void, User[]>({
    method: 'GET', path: () => '/friends', timeoutMs: 10_000, failure: { kind: 'soft', value: emptyList }, answer: users,
  }),
  friendRequests: defineCall<void, FriendRequest[]>({
    method: 'GET', path: () => '/friends/requests', timeoutMs: NONE, failure: { kind: 'ignore' },
    answer: (json) => list(json).map(normaliseFriendRequest),
  }),
  sendFriendRequest: defineCall<{ userId: string } | { token: string }>({
    method: 'POST', path: () => '/friends/request', timeoutMs: NONE,
    body: (a) => ('userId' in a ? { userId: a.userId } : { token: a.token }),
    failure: { kind: 'error', fallback: 'apiErr.friendRequest' },
  }),
  acceptFriendRequest: defineCall<{ id: string }>({
    method: 'POST', path: (a) => path`/friends/requests/${a.id}/accept`, timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.friendRequest' },
  }),
  declineFriendRequest: defineCall<{ id: string }>({
    method: 'POST', path: (a) => path`/friends/requests/${a.id}/decline`, timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.friendRequest' },
  }),
  searchFriends: defineCall<{ q: string }, unknown[]>({
    method: 'GET', path: () => '/friends/search', query: (a) => ({ q: a.q }), timeoutMs: NONE,
    failure: { kind: 'soft', value: emptyList }, answer: list,
  }),
  friendInviteToken: defineCall<void, string | null>({
    method: 'GET', path: () => '/me/friend-invite', timeoutMs: NONE, failure: { kind: 'ignore' },
    answer: (json) => tokenOf(json),
  }),
  regenerateFriendInvite: defineCall<void, string | null>({
    method: 'POST', path: () => '/me/friend-invite/regenerate', timeoutMs: NONE, failure: { kind: 'ignore' },
    answer: (json) => tokenOf(json),
  }),
  // "." and ".." stay as they are when encoded and would climb out of /friend-invite/ (to /api/me
  // and the like): such a token, like an empty one, is no invite and asks nothing.
  friendInvite: defineCall<{ token: string }, User | null>({
    method: 'GET', path: (a) => path`/friend-invite/${a.token}`, credentials: 'same-origin', timeoutMs: NONE,
    skip: (a) => (a.token === '' || a.token === '.' || a.token === '..' ? { value: null } : undefined),
    failure: { kind: 'custom', handle: noInvite }, answer: (json) => (isObject(json) ? normaliseUser(json) : null),
  }),

  // --- servers -------------------------------------------------------------------------------------
  listServers: defineCall<void, Server[]>({
    method: 'GET', path: () => '/servers', query: () => ({ _: String(Date.now()) }), cache: 'no-store', timeoutMs: 10_000,
    failure: { kind: 'status', key: 'apiErr.serversFetchStatus' }, answer: servers,
  }),
  server: defineCall<{ id: string }, Server | null>({
    method: 'GET', path: (a) => path`/servers/${a.id}`, timeoutMs: NONE,
    failure: { kind: 'statusOrNull', key: 'apiErr.serverFetchStatus' }, answer: (json) => normaliseServer(json),
  }),
  serverByUsername: defineCall<{ username: string }, unknown>({
    method: 'GET', path: (a) => path`/servers/by-username/${bareHandle(a.username)}`, cache: 'no-store', timeoutMs: NONE,
    skip: (a) => (bareHandle(a.username) === '' ? { value: null } : undefined),
    failure: { kind: 'statusOrNull', key: 'apiErr.serverFetchStatus' }, answer: asJson,
  }),
  serverPreview: defineCall<{ id: string }, Server | null>({
    method: 'GET', path: (a) => path`/servers/${a.id}/preview`, timeoutMs: NONE,
    failure: { kind: 'statusOrNull', key: 'apiErr.serverPreviewStatus' },
    answer: (json) => normaliseServer(json, { preview: true }),
  }),
  createServer: defineCall<{ name: string; color: string; username: string; isPublic: boolean }, Server>({
    method: 'POST', path: () => '/servers', timeoutMs: NONE,
    body: (a) => ({ name: a.name, color: a.color, username: a.username, isPublic: a.isPublic }),
    failure: { kind: 'error', fallback: 'apiErr.serverCreate' }, answer: (json) => normaliseServer(json),
  }),
  joinServer: defineCall<{ id: string }, Server>({
    method: 'POST', path: (a) => path`/servers/${a.id}/join`, timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.serverJoin' }, answer: (json) => normaliseServer(json),
  }),
  updateServer: defineCall<{ id: string; changes: Json }, unknown>({
    method: 'PATCH', path: (a) => path`/servers/${a.id}`, body: (a) => a.changes, timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.serverSettings' }, answer: asJson,
  }),
  uploadServerIcon: defineCall<{ id: string; file: Blob; fileName?: string }, string>({
    method: 'POST', path: (a) => path`/servers/${a.id}/icon`, timeoutMs: NONE,
    body: (a) => formWith('icon', a.file, a.fileName), failure: { kind: 'error', fallback: 'apiErr.serverIcon' },
    answer: (json) => str(field('iconUrl')(json)),
  }),
  leaveServer: defineCall<{ id: string }>({
    method: 'DELETE', path: (a) => path`/servers/${a.id}/members/me`, timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.serverLeave' },
  }),
  deleteServer: defineCall<{ id: string }>({
    method: 'DELETE', path: (a) => path`/servers/${a.id}`, timeoutMs: NONE, failure: { kind: 'error', fallback: 'apiErr.serverDelete' },
  }),
  serverActivity: defineCall<{ id: string }, unknown[]>({
    method: 'GET', path: (a) => path`/servers/${a.id}/activity`, timeoutMs: NONE, failure: { kind: 'soft', value: emptyList }, answer: list,
  }),
  serverStats: defineCall<{ id: string }, ServerStats>({
    method: 'GET', path: (a) => path`/servers/${a.id}/stats`, timeoutMs: NONE,
    failure: { kind: 'soft', value: defaultServerStats }, answer: normaliseServerStats,
  }),
  serverAudit: defineCall<{ id: string }, unknown[]>({
    method: 'GET', path: (a) => path`/servers/${a.id}/audit`, timeoutMs: NONE, failure: { kind: 'soft', value: emptyList }, answer: list,
  }),
  roleTags: defineCall<{ id: string }, Map<string, RoleTag>>({
    method: 'GET', path: (a) => path`/servers/${a.id}/role-tags`, timeoutMs: NONE,
    failure: { kind: 'soft', value: () => new Map<string, RoleTag>() }, answer: roleTagMap,
  }),
  serverMembers: defineCall<{ id: string }, ServerMember[]>({
    method: 'GET', path: (a) => path`/servers/${a.id}/members`, timeoutMs: NONE, failure: { kind: 'soft', value: emptyList },
    answer: (json) => list(json).filter(isObject) as ServerMember[],
  }),
  memberRoles: defineCall<{ id: string }, MemberRoles[]>({
    method: 'GET', path: (a) => path`/servers/${a.id}/members/roles`, timeoutMs: NONE, failure: { kind: 'soft', value: emptyList },
    answer: (json) => list(json).filter(isObject).map((m) => ({ userId: str(m.userId), roleIds: strings(m.roleIds) })),
  }),
  setMemberRoles: defineCall<{ id: string; userId: string; roleIds: string[] }>({
    method: 'PUT', path: (a) => path`/servers/${a.id}/members/${a.userId}/roles`, body: (a) => ({ roleIds: a.roleIds }),
    timeoutMs: NONE, failure: { kind: 'error', fallback: 'apiErr.memberRoles' },
  }),
  // A failed read is not "no roles": rules written for the roles a server has would be written for none.
  roles: defineCall<{ id: string }, Role[]>({
    method: 'GET', path: (a) => path`/servers/${a.id}/roles`, timeoutMs: NONE, failure: { kind: 'error', fallback: 'apiErr.requestFailed' },
    answer: (json) => list(json).filter(isObject) as unknown as Role[],
  }),
  createRole: defineCall<{ id: string; role: Omit<Role, 'id'> }, Role>({
    method: 'POST', path: (a) => path`/servers/${a.id}/roles`, body: (a) => a.role, timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.roleCreate' }, answer: (json) => json as Role,
  }),
  saveRole: defineCall<{ id: string; role: Role }, Role>({
    method: 'PUT', path: (a) => path`/servers/${a.id}/roles/${a.role.id}`, body: (a) => a.role, timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.roleSave' }, answer: (json) => json as Role,
  }),
  deleteRole: defineCall<{ id: string; roleId: string }>({
    method: 'DELETE', path: (a) => path`/servers/${a.id}/roles/${a.roleId}`, timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.roleDelete' },
  }),
  createServerInvite: defineCall<{ id: string }, { token: string; link: string }>({
    method: 'POST', path: (a) => path`/servers/${a.id}/invite`, timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.inviteCreate' },
    answer: (json) => {
      const token = str(isObject(json) ? json.token : undefined);
      return { token, link: inviteLink(token) };
    },
  }),
  // `roles` (user id → role id) goes only when roles were chosen.
  inviteFriends: defineCall<{ id: string; userIds: string[]; roles?: unknown }, unknown>({
    method: 'POST', path: (a) => path`/servers/${a.id}/invite-friends`, body: (a) => (a.roles === undefined ? { userIds: a.userIds } : { userIds: a.userIds, roles: a.roles }),
    timeoutMs: NONE, failure: { kind: 'error', fallback: 'apiErr.inviteSend' }, answer: asJson,
  }),
  serverInvite: defineCall<{ token: string }, InvitePreview | null>({
    method: 'GET', path: (a) => path`/server-invite/${a.token}`, credentials: 'same-origin', timeoutMs: 12_000,
    failure: { kind: 'custom', handle: noInvite }, answer: (json) => (isObject(json) ? normaliseInvitePreview(json) : null),
  }),
  joinByInvite: defineCall<{ token: string }, Server>({
    method: 'POST', path: (a) => path`/server-invite/${a.token}/join`, timeoutMs: 12_000,
    failure: { kind: 'error', fallback: 'apiErr.serverJoin' }, answer: (json) => normaliseServer(json),
  }),

  // --- channels ------------------------------------------------------------------------------------
  createChannel: defineCall<{ serverId: string; name: string; type: 'text' | 'voice'; private?: boolean; roleOverrides?: ChannelOverride[] }, Channel>({
    method: 'POST', path: (a) => path`/servers/${a.serverId}/channels`, timeoutMs: NONE,
    body: (a) => ({ name: a.name, type: a.type, private: a.private ?? false, roleOverrides: a.roleOverrides ?? [] }),
    failure: { kind: 'error', fallback: 'apiErr.channelCreate' }, answer: normaliseChannel,
  }),
  updateChannel: defineCall<{ id: string; changes: Json }, Channel>({
    method: 'PATCH', path: (a) => path`/channels/${a.id}`, body: (a) => a.changes, timeoutMs: NONE,
    failure: { kind: 'error', fallback: 'apiErr.channelUpdate' }, answer: normaliseChannel,
  }),
  deleteChannel: defineCall<{ id: string }>({
    method: 'DELETE', path: (a) => path`/channels/${a.id}`, timeoutMs: NONE, failure: { kind: 'error', fallback: 'apiErr.channelDelete' },
  }),
  // A failed read must not pass for an empty list: saved back, it would wipe the channel's rules.
  channelPermissions: defineCall<{ id: string }, ChannelOverride[]>({
    method: 'GET', path: (a) => path`/channels/${a.id}/permissions`, timeoutMs: NONE, failure: { kind: 'error', fallback: 'serverSettings.channelAccessLoadFail' },
    answer: (json) => list(json).filter(isObject) as unknown as ChannelOverride[],
  }),
  setChannelPermissions: defineCall<{ id: string; roleOverrides: ChannelOverride[] }>({
    method: 'PUT', path: (a) => path`/channels/${a.id}/permissions`, body: (a) => ({ roleOverrides: a.roleOverrides }),
    timeoutMs: NONE, failure: { kind: 'text', key: 'apiErr.channelPerms' },
  }),

  // --- notifications -------------------------------------------------------------------------------
  pushPublicKey: defineCall<void, { enabled: boolean; publicKey: string }>({
    method: 'GET', path: () => '/notifications/public-key', cache: 'no-store', timeoutMs: 10_000,
    failure: { kind: 'english', text: 'push key failed: ' },
    answer: (json) => ({ enabled: isObject(json) && json.enabled === true, publicKey: str(field('publicKey')(json)) }),
  }),
  pushSubscribe: defineCall<{ subscription: PushSubscriptionBody; preferences: PushPreferences }>({
    method: 'POST', path: () => '/notifications/subscriptions', timeoutMs: 10_000,
    body: (a) => ({ ...a.subscription, preferences: a.preferences }),
    failure: { kind: 'english', text: 'push subscribe failed: ' },
  }),
  pushUnsubscribe: defineCall<{ endpoint: string }>({
    method: 'DELETE', path: () => '/notifications/subscriptions', timeoutMs: 10_000, body: (a) => ({ endpoint: a.endpoint }),
    failure: { kind: 'english', text: 'push unsubscribe failed: ' },
  }),
  mutedScopes: defineCall<void, MutedScopes>({
    method: 'GET', path: () => '/notifications/channels/muted', timeoutMs: 10_000,
    failure: { kind: 'english', text: 'muted notification scopes failed: ' },
    answer: (json) => {
      const raw = isObject(json) ? json : {};
      return { channelIds: strings(raw.channelIds), dmUserIds: strings(raw.dmUserIds), serverIds: strings(raw.serverIds) };
    },
  }),
  muteChannel: defineCall<{ channelId: string; muted: boolean }>({
    method: 'PUT', path: (a) => path`/notifications/channels/${a.channelId}/mute`, body: (a) => ({ muted: a.muted }),
    timeoutMs: 10_000, failure: { kind: 'english', text: 'channel notification preference failed: ' },
  }),
  muteDm: defineCall<{ userId: string; muted: boolean }>({
    method: 'PUT', path: (a) => path`/notifications/dms/${a.userId}/mute`, body: (a) => ({ muted: a.muted }),
    timeoutMs: 10_000, failure: { kind: 'english', text: 'dm notification preference failed: ' },
  }),
  muteServer: defineCall<{ serverId: string; muted: boolean }>({
    method: 'PUT', path: (a) => path`/notifications/servers/${a.serverId}/mute`, body: (a) => ({ muted: a.muted }),
    timeoutMs: 10_000, failure: { kind: 'english', text: 'server notification preference failed: ' },
  }),

  // --- public --------------------------------------------------------------------------------------
  publicStats: defineCall<void, number | null>({
    method: 'GET', path: () => '/public-stats', timeoutMs: 5_000, failure: { kind: 'status', key: 'apiErr.publicStatsStatus' },
    answer: (json) => {
      const count = isObject(json) ? json.displayUserCount : undefined;
      return typeof count === 'number' && Number.isFinite(count) ? count : null;
    },
  }),
};

function tokenOf(json: unknown): string | null {
  const token = isObject(json) ? json.token : undefined;
  return typeof token === 'string' ? token : null;
}

function formWith(fieldName: string, file: Blob, fileName?: string): FormData {
  const form = new FormData();
  if (fileName === undefined) form.append(fieldName, file);
  else form.append(fieldName, file, fileName);
  return form;
}

/** The link a server invite is shared as. */
export function inviteLink(token: string): string {
  return `${location.origin}/invite/${encodeURIComponent(token)}`;
}
