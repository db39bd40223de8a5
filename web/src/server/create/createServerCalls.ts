// The requests of the create dialog's invitation step. People found on the service come from the
// people-and-servers search, asked with a signal so a newer query cancels the one before.

import { api, defineCall, runCall } from '../../core/api';
import { isObject, list, str } from '../../core/records/fields';
import type { Role } from '../../core/records/server';
import { normaliseUser, type User } from '../../core/records/user';

const peopleSearch = defineCall<{ q: string }, User[]>({
  method: 'GET', path: () => '/search', query: (a) => ({ q: a.q }), cache: 'no-store', timeoutMs: 10_000,
  failure: { kind: 'soft', value: () => [] },
  answer: (json) => {
    const users = isObject(json) && Array.isArray(json.users) ? json.users : list(json);
    return users.filter((u) => isObject(u) && str(u.id) !== '').map((u) => normaliseUser(u));
  },
});

export interface InviteStepCalls {
  friends: () => Promise<User[]>;
  roles: (serverId: string) => Promise<Array<Role & { position?: number }>>;
  /** The token of a new link invite of the server. */
  inviteToken: (serverId: string) => Promise<string>;
  invite: (serverId: string, body: { userIds: string[]; roles?: Record<string, string> }) => Promise<number>;
  searchPeople: (q: string, signal: AbortSignal) => Promise<User[]>;
}

export const inviteStepCalls: InviteStepCalls = {
  friends: () => api.friends(),
  roles: (id) => api.roles({ id }).catch(() => []),
  inviteToken: async (id) => (await api.createServerInvite({ id })).token,
  invite: async (id, body) => {
    const answer = await api.inviteFriends({ id, userIds: body.userIds, roles: body.roles });
    const sent = isObject(answer) ? Number(answer.sent) : 0;
    return Number.isFinite(sent) ? sent : 0;
  },
  // A soft call gives an empty list for any failure, an abort too; the dialog drops an aborted
  // search's answer itself.
  searchPeople: (q, signal) => runCall(peopleSearch, { q }, { signal }),
};
