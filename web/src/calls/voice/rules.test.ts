import { describe, expect, it } from 'vitest';
import { en } from '../../i18n/en';
import { denialJoinError, denialReasonText } from './denial';
import { cacheLifetimeSeconds, IceServerCache, transportLabelOf } from './iceServers';
import { mediaLineMap, ownerFromStreamId, resolveOwner } from './ownership';
import { isNewerRecordingState, parseRecordingState } from './recording';
import type { RecordingState } from './types';

function lookup(key: string): string | undefined {
  const [group, ...rest] = key.split('.');
  let node: unknown = (en as Record<string, unknown>)[group ?? ''];
  for (const part of rest) node = typeof node === 'object' && node !== null ? (node as Record<string, unknown>)[part] : undefined;
  return typeof node === 'string' ? node : undefined;
}
const tr = { t: (k: string) => lookup(k) ?? k, exists: (k: string) => lookup(k) !== undefined };

describe('join refusal text', () => {
  it.each([
    ['channel_full', 'Voice channel is full'],
    ['Голосовой канал заполнен', 'Voice channel is full'],
    ['  voiceErr.noAccess ', 'No access to the voice channel'],
    ['session_expired', 'The voice connection was lost and could not be restored. Join the channel again.'],
    ['voiceErr.callBusy', 'Call is already busy'],
    ['voiceErr.doesNotExist', 'Could not join the voice channel'],
    ['   ', 'Could not join the voice channel'],
    [42, 'Could not join the voice channel'],
    ['wrong   room', 'wrong room'],
  ])('%j → %s', (reason, text) => {
    expect(denialReasonText(reason, tr)).toBe(text);
  });

  it('adds the occupancy only when both counts are given', () => {
    expect(denialJoinError('Voice channel is full', 10, 10)).toBe('Voice channel is full (10/10)');
    expect(denialJoinError('Voice channel is full', 10, undefined)).toBe('Voice channel is full');
  });
});

describe('relay credentials', () => {
  it.each([
    [undefined, 48], [0, 48], [-5, 48], [Number.NaN, 48], [60, 48], [600, 480], [601, 301], [86_400, 3600], [1, 1],
  ])('ttl %s is reused for %s s', (ttl, seconds) => {
    expect(cacheLifetimeSeconds(ttl)).toBe(seconds);
  });

  it('labels the transport from the server URLs', () => {
    expect(transportLabelOf([{ urls: ['stun:a'] }, { urls: 'turns:b' }])).toBe('turn');
    expect(transportLabelOf([{ urls: 'stun:a' }])).toBe('stun-only');
    expect(transportLabelOf(null)).toBe('stun-only');
  });

  it('shares one request between callers and reuses the answer until it expires', async () => {
    let now = 0;
    let requests = 0;
    const cache = new IceServerCache(async () => {
      requests++;
      return { iceServers: [{ urls: 'turn:x' }], ttl: 60 };
    }, () => now);
    await Promise.all([cache.get(), cache.get()]);
    expect(requests).toBe(1);
    now = 47_000;
    await cache.get();
    expect(requests).toBe(1);
    now = 48_000;
    await cache.get();
    expect(requests).toBe(2);
  });

  it('a refusal is not cached', async () => {
    let fail = true;
    const cache = new IceServerCache(async () => {
      if (fail) throw new Error('503');
      return { iceServers: [], ttl: 60 };
    });
    await expect(cache.get()).rejects.toThrow('503');
    fail = false;
    await expect(cache.get()).resolves.toEqual([]);
  });
});

describe('track owners', () => {
  it.each([
    ['u1:camera', { userId: 'u1', kind: 'camera' }],
    ['a:b:screen', { userId: 'a:b', kind: 'screen' }],
    [':voice', null],
    ['u1:', null],
    ['plain', null],
    [undefined, null],
  ])('stream id %s', (id, owner) => {
    expect(ownerFromStreamId(id)).toEqual(owner);
  });

  it('falls back to the media-line map, and waits without either', () => {
    const lines = mediaLineMap([{ mid: '1', userId: 'bob', kind: 'screenaudio' }, { mid: 2, userId: 'x' }, null]);
    expect([...lines.keys()]).toEqual(['1']);
    expect(resolveOwner({ track: { id: 't', kind: 'audio' }, streamId: 'random', mid: '1' }, lines)).toEqual({ userId: 'bob', kind: 'screenaudio' });
    expect(resolveOwner({ track: { id: 't', kind: 'audio' }, streamId: 'random', mid: '3' }, lines)).toBeNull();
    expect(resolveOwner({ track: { id: 't', kind: 'video' }, streamId: 'ann:camera', mid: null }, lines)).toEqual({ userId: 'ann', kind: 'camera' });
    expect(resolveOwner({ track: { id: 't', kind: 'audio' }, streamId: 'ann:mic', mid: null }, lines)).toEqual({ userId: 'ann', kind: 'voice' });
  });
});

describe('recording state order', () => {
  const state = (fields: Partial<RecordingState>): RecordingState => parseRecordingState({ recordingId: 'r1', channelId: 'c', status: 'recording', ...fields })!;
  it.each([
    ['nothing stored', null, state({}), true],
    ['older revision', state({ revision: 5 }), state({ revision: 4 }), false],
    ['newer revision', state({ revision: 5 }), state({ revision: 6 }), true],
    ['stored revision, new none', state({ revision: 5 }), state({}), false],
    ['no revision, later update', state({ updatedAt: '2026-01-01T00:00:01Z' }), state({ updatedAt: '2026-01-01T00:00:02Z' }), true],
    ['no revision, earlier update', state({ updatedAt: '2026-01-01T00:00:02Z' }), state({ updatedAt: '2026-01-01T00:00:01Z' }), false],
    ['no revision, stored without time', state({}), state({ updatedAt: 1 }), true],
    ['other recording requested later', state({ requestedAt: 10 }), state({ recordingId: 'r2', requestedAt: 20 }), true],
    ['other recording requested earlier', state({ requestedAt: 30 }), state({ recordingId: 'r2', requestedAt: 20 }), false],
    ['other recording without request time', state({}), state({ recordingId: 'r2' }), false],
  ])('%s', (_name, stored, next, accepted) => {
    expect(isNewerRecordingState(stored, next)).toBe(accepted);
  });

  it('reads a missing consent list as empty and refuses an unknown status', () => {
    expect(parseRecordingState({ recordingId: 'r', status: 'paused' })?.consents).toEqual([]);
    expect(parseRecordingState({ recordingId: 'r', status: 'exploded' })).toBeNull();
  });
});
