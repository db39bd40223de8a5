import { describe, expect, it } from 'vitest';
import { disconnectedByModerator, forceMute, mayModerate, mayUnmute, moderationDeniedText } from './moderation';
import type { RosterState } from './roster';

function state(muted: boolean): RosterState {
  return {
    participants: [{ userId: 'me', username: 'Me' }, { userId: 'bob', username: 'Bob' }],
    mutedUserIds: new Set(), deafenedUserIds: new Set(), forceMutedUserIds: new Set(), handRaisedUserIds: new Set(), speakingUserIds: new Set(),
    muted, deafened: false,
  };
}

describe('moderator mute', () => {
  it.each<[string, { userId: string; on: boolean; reason?: string; muted: boolean }, { silence: boolean; muted?: boolean; notice?: string; ownForce?: boolean }]>([
    ['the member, unmuted: the microphone goes silent', { userId: 'me', on: true, muted: false }, { silence: true, muted: true, notice: 'voiceModeration.youWereMuted', ownForce: true }],
    ['the member, already muted: told only', { userId: 'me', on: true, muted: true }, { silence: false, notice: 'voiceModeration.youWereMuted', ownForce: true }],
    ['the member without the right to speak', { userId: 'me', on: true, reason: 'no_permission', muted: false }, { silence: true, muted: true, notice: 'voiceModeration.cannotSpeak', ownForce: true }],
    ['the member released: stays muted until they unmute', { userId: 'me', on: false, muted: true }, { silence: false, notice: 'voiceModeration.youWereUnmuted', ownForce: false }],
    ['someone else: their flag only', { userId: 'bob', on: true, muted: false }, { silence: false }],
  ])('%s', (_name, e, expected) => {
    const outcome = forceMute(state(e.muted), { hand: true, forceMuted: !e.on }, 'me', e.userId, e.on, e.reason);
    expect(outcome.silenceMic).toBe(expected.silence);
    expect(outcome.change.muted).toBe(expected.muted);
    expect(outcome.notice).toBe(expected.notice);
    expect(outcome.own).toEqual(expected.ownForce === undefined ? undefined : { hand: true, forceMuted: expected.ownForce });
    expect([...outcome.change.forceMutedUserIds!]).toEqual(e.on ? [e.userId] : []);
    expect(outcome.change.participants!.find((p) => p.userId === e.userId)).toMatchObject({ forceMuted: e.on });
  });
});

describe('moderation rules', () => {
  it.each([
    [{ hand: false, forceMuted: false }, true],
    [{ hand: true, forceMuted: true }, false],
  ])('may unmute with %j: %s', (own, allowed) => {
    expect(mayUnmute(own)).toBe(allowed);
  });

  it.each<[string | null, string, boolean]>([
    ['c1', 'bob', true],
    ['c1', 'me', false],
    [null, 'bob', false],
    ['', 'bob', false],
  ])('moderating in %j against %s: %s', (channelId, target, allowed) => {
    expect(mayModerate(channelId, 'me', target)).toBe(allowed);
  });

  it.each<[unknown, boolean]>([['me', true], ['bob', false], [undefined, false]])('disconnect of %j ends the member\'s call: %s', (userId, ends) => {
    expect(disconnectedByModerator('me', userId)).toBe(ends);
  });

  it.each<[unknown, string]>([
    ['not_in_channel', 'voiceModeration.targetLeft'],
    ['forbidden', 'voiceModeration.forbidden'],
    [undefined, 'voiceModeration.forbidden'],
  ])('refused for %j: %s', (reason, key) => {
    expect(moderationDeniedText(reason)).toBe(key);
  });
});
