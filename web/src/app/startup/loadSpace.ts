// The member's whole space in one round of parallel requests. Each source has its own time-out;
// only the servers are essential, every other source may fail and is named in one toast.

import { RequestNetworkError, RequestTimeoutError, ServiceError } from '../../core/http/errors';
import type { FriendRequest } from '../../core/records/people';
import type { Server } from '../../core/records/server';
import type { User } from '../../core/records/user';
import type { ConversationPage } from '../shell/shellCalls';

export const SOURCE_TIMEOUT_MS = 12_000;

export interface SourceResults {
  users: User[];
  friends: User[];
  friendRequests: FriendRequest[];
  online: unknown[];
  channelUnreads: Record<string, number>;
  dmUnreads: Record<string, number>;
  dmConversations: ConversationPage;
  blocked: unknown[];
  voiceState: Record<string, unknown[]>;
  servers: Server[];
}

export type SourceKey = keyof SourceResults;
export type Sources = { [K in SourceKey]: () => Promise<SourceResults[K]> };

/** Order of the partial-failure list and of applying results. */
export const OPTIONAL_SOURCES = [
  'users', 'friends', 'friendRequests', 'online', 'channelUnreads', 'dmUnreads', 'dmConversations', 'blocked', 'voiceState',
] as const satisfies readonly SourceKey[];

export const SOURCE_LABEL_KEYS: Record<(typeof OPTIONAL_SOURCES)[number], string> = {
  users: 'appLayout.lblUsers',
  friends: 'appLayout.lblFriends',
  friendRequests: 'appLayout.lblFriendRequests',
  online: 'appLayout.lblOnline',
  channelUnreads: 'appLayout.lblChannelUnreads',
  dmUnreads: 'appLayout.lblDmUnreads',
  dmConversations: 'appLayout.lblDmConversations',
  blocked: 'appLayout.lblBlocked',
  voiceState: 'appLayout.lblVoiceState',
};

/** A source that did not settle in time. */
export class SourceTimeoutError extends Error {
  readonly source: string;
  constructor(source: string) {
    super(`${source} initial data timeout`);
    this.name = 'SourceTimeoutError';
    this.source = source;
  }
}

export function withSourceTimeout<T>(key: string, work: () => Promise<T>, timeoutMs: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new SourceTimeoutError(key)), timeoutMs);
    work().then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

export type Loaded = { [K in SourceKey]?: SourceResults[K] };

export interface SpaceLoad {
  loaded: Loaded;
  failed: Array<(typeof OPTIONAL_SOURCES)[number]>;
}

/** Starts every source at once and waits for all; fails only when the servers fail. */
export async function loadSpace(sources: Sources, timeoutMs = SOURCE_TIMEOUT_MS, serversFailText = 'Could not load servers'): Promise<SpaceLoad> {
  const keys = Object.keys(sources) as SourceKey[];
  const settled = await Promise.allSettled(keys.map((key) => withSourceTimeout(key, sources[key] as () => Promise<unknown>, timeoutMs)));
  const loaded: Record<string, unknown> = {};
  const failedSet = new Set<string>();
  let serversError: unknown;
  keys.forEach((key, i) => {
    const outcome = settled[i]!;
    if (outcome.status === 'fulfilled') loaded[key] = outcome.value;
    else if (key === 'servers') serversError = outcome.reason ?? new Error(serversFailText);
    else failedSet.add(key);
  });
  if (!('servers' in loaded)) throw serversError instanceof Error ? serversError : new Error(serversFailText);
  return { loaded: loaded as Loaded, failed: OPTIONAL_SOURCES.filter((key) => failedSet.has(key)) };
}

/** "a, b and c" inside the partial-failure sentence. */
export function partialFailureText(failed: readonly (typeof OPTIONAL_SOURCES)[number][], t: (key: string, values?: Record<string, unknown>) => string): string {
  const labels = failed.map((key) => t(SOURCE_LABEL_KEYS[key]));
  const list = labels.length <= 1 ? labels.join('') : `${labels.slice(0, -1).join(', ')}${t('appLayout.and')}${labels[labels.length - 1]!}`;
  return t('appLayout.loadFailedPartial', { list });
}

/** The error panel's text for a failed start, chosen from the kind of failure rather than its words. */
export function loadErrorKey(error: unknown): string {
  if (error instanceof ServiceError && (error.status === 401 || error.status === 403)) return 'appLayout.sessionExpired';
  if (error instanceof SourceTimeoutError || error instanceof RequestTimeoutError) return 'appLayout.serverSlow';
  if (error instanceof RequestNetworkError) return 'appLayout.serverUnreachable';
  return 'appLayout.loadFailed';
}
