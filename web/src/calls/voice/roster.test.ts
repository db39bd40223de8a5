import { describe, expect, it } from 'vitest';
import { handChanged, memberFlag, memberJoined, memberLeft, participantList, participantsOf, withFlag, type OwnFlags, type RosterState } from './roster';

const ids = (set: ReadonlySet<string> | undefined) => (set ? [...set].sort() : undefined);

function state(over: Partial<Record<keyof RosterState, unknown>> = {}): RosterState {
  const base: RosterState = {
    participants: [], mutedUserIds: new Set(), deafenedUserIds: new Set(), forceMutedUserIds: new Set(), handRaisedUserIds: new Set(),
    speakingUserIds: new Set(), muted: false, deafened: false,
  };
  const out: Record<string, unknown> = { ...base };
  for (const [k, v] of Object.entries(over)) out[k] = Array.isArray(v) && k.endsWith('UserIds') ? new Set(v as string[]) : v;
  return out as unknown as RosterState;
}

const NONE: OwnFlags = { hand: false, forceMuted: false };
const BOTH: OwnFlags = { hand: true, forceMuted: true };

describe('participant records', () => {
  it.each<[string, unknown, unknown]>([
    ['not a list', { userId: 'a' }, []],
    ['entries without a user id, or not objects', [{ username: 'x' }, { userId: '' }, 'bob', null, { userId: 7 }], []],
    ['a name that is not text becomes empty', [{ userId: 'a', username: 5 }], [{ userId: 'a', username: '' }]],
    ['only a true flag counts', [{ userId: 'a', username: 'A', forceMuted: true, handRaised: 'yes' }], [{ userId: 'a', username: 'A', forceMuted: true }]],
  ])('%s', (_name, raw, participants) => {
    expect(participantsOf(raw)).toEqual(participants);
  });

  it('withFlag returns the same set when nothing changes', () => {
    const set = new Set(['a']);
    expect(withFlag(set, 'a', true)).toBe(set);
    expect(withFlag(set, 'b', false)).toBe(set);
    expect([...withFlag(set, 'b', true)]).toEqual(['a', 'b']);
    expect([...withFlag(set, 'a', false)]).toEqual([]);
  });
});

describe('participant list', () => {
  const list = [
    { userId: 'bob', username: 'Bob', handRaised: true },
    { userId: 'carol', username: 'Carol', forceMuted: true },
    { userId: 'me', username: 'Me', handRaised: true, forceMuted: true },
  ];

  it.each<[string, {
    before: Partial<Record<keyof RosterState, unknown>>; own: OwnFlags; fresh: boolean;
    hands: string[]; force: string[]; muted?: string[]; speaking?: string[]; dropped: string[]; own2?: OwnFlags; announce: unknown[];
  }]>([
    ['after a join: flags from the list, the member\'s own ones forgotten, only what is on announced', {
      before: { muted: true }, own: BOTH, fresh: true,
      hands: ['bob'], force: ['carol'], dropped: [], own2: NONE, announce: [['mute', 'on']],
    }],
    ['after a join, deafened and muted', {
      before: { muted: true, deafened: true }, own: NONE, fresh: true,
      hands: ['bob'], force: ['carol'], dropped: [], own2: NONE, announce: [['mute', 'on'], ['deafen', 'on']],
    }],
    ['after a join with nothing on: nothing announced', {
      before: {}, own: NONE, fresh: true, hands: ['bob'], force: ['carol'], dropped: [], own2: NONE, announce: [],
    }],
    ['a resync keeps the member\'s own hand and moderator mute and announces both states', {
      before: { muted: true }, own: BOTH, fresh: false,
      hands: ['bob', 'me'], force: ['carol', 'me'], muted: [], dropped: [], announce: [['mute', 'on'], ['deafen', 'off']],
    }],
    ['a resync drops whoever has flags but is no longer listed, never the member', {
      before: { mutedUserIds: ['bob', 'dave', 'me'], speakingUserIds: ['erin'], handRaisedUserIds: ['dave'], deafenedUserIds: ['erin'] }, own: NONE, fresh: false,
      hands: ['bob'], force: ['carol'], muted: ['bob', 'me'], speaking: [], dropped: ['dave', 'erin'], announce: [['mute', 'off'], ['deafen', 'off']],
    }],
  ])('%s', (_name, c) => {
    const outcome = participantList(state(c.before), c.own, 'me', list, c.fresh);
    expect(outcome.change.participants).toEqual(list);
    expect(outcome.change).toMatchObject({ joining: false, joinError: '' });
    expect(ids(outcome.change.handRaisedUserIds)).toEqual(c.hands);
    expect(ids(outcome.change.forceMutedUserIds)).toEqual(c.force);
    if (c.muted) expect(ids(outcome.change.mutedUserIds)).toEqual(c.muted);
    if (c.speaking) expect(ids(outcome.change.speakingUserIds)).toEqual(c.speaking);
    if (c.fresh) expect(outcome.change.mutedUserIds).toBeUndefined();
    expect(outcome.dropped.sort()).toEqual(c.dropped);
    expect(outcome.own).toEqual(c.own2);
    expect(outcome.announce).toEqual(c.announce);
  });
});

describe('members coming and going', () => {
  it.each<[string, Partial<Record<keyof RosterState, unknown>>, string, unknown, string[], unknown[]]>([
    ['a newcomer is listed, and hears the member is muted', { muted: true }, 'bob', [{ userId: 'bob', username: 'Bob' }], [], [['mute', 'on']]],
    ['someone already listed is not listed twice, and their hand goes down', {
      participants: [{ userId: 'bob', username: 'Old', handRaised: true }], handRaisedUserIds: ['bob', 'carol'], deafened: true,
    }, 'bob', [{ userId: 'bob', username: 'Old', handRaised: true }], ['carol'], [['deafen', 'on']]],
  ])('joined: %s', (_name, before, userId, participants, hands, announce) => {
    const outcome = memberJoined(state(before), userId, 'Bob')!;
    expect(outcome.change.participants ?? state(before).participants).toEqual(participants);
    expect(ids(outcome.change.handRaisedUserIds)).toEqual(hands);
    expect(outcome.announce).toEqual(announce);
    expect(outcome.dropped).toEqual([]);
  });

  it('an event without a user id changes nothing', () => {
    expect(memberJoined(state(), '', 'x')).toBeNull();
    expect(memberLeft(state(), '')).toBeNull();
  });

  it('left: off the list with every flag but the moderator\'s mute, and the media goes', () => {
    const before = state({
      participants: [{ userId: 'bob', username: 'Bob' }, { userId: 'carol', username: 'Carol' }],
      mutedUserIds: ['bob', 'carol'], deafenedUserIds: ['bob'], handRaisedUserIds: ['bob'], speakingUserIds: ['bob'], forceMutedUserIds: ['bob'],
    });
    const outcome = memberLeft(before, 'bob')!;
    expect(outcome.change.participants).toEqual([{ userId: 'carol', username: 'Carol' }]);
    expect([ids(outcome.change.mutedUserIds), ids(outcome.change.deafenedUserIds), ids(outcome.change.handRaisedUserIds), ids(outcome.change.speakingUserIds)])
      .toEqual([['carol'], [], [], []]);
    expect(outcome.change.forceMutedUserIds).toBeUndefined();
    expect(outcome.dropped).toEqual(['bob']);
  });

  it.each<['mutedUserIds' | 'deafenedUserIds', string[], string, boolean, string[]]>([
    ['mutedUserIds', [], 'bob', true, ['bob']],
    ['mutedUserIds', ['bob'], 'bob', false, []],
    ['deafenedUserIds', ['bob'], 'carol', true, ['bob', 'carol']],
  ])('%s %j: %s on %s', (flag, before, userId, on, after) => {
    expect(ids(memberFlag(state({ [flag]: before }), flag, userId, on).change[flag])).toEqual(after);
  });

  it.each<[string, string, boolean, OwnFlags | undefined]>([
    ['someone else\'s hand leaves the member\'s own flag alone', 'bob', true, undefined],
    ['the member\'s own hand, as the service reports it', 'me', true, { hand: true, forceMuted: false }],
    ['the member\'s own hand lowered', 'me', false, { hand: false, forceMuted: false }],
  ])('hand: %s', (_name, userId, on, own) => {
    const before = state({ participants: [{ userId, username: 'X' }, { userId: 'z', username: 'Z' }] });
    const outcome = handChanged(before, NONE, 'me', userId, on);
    expect(outcome.own).toEqual(own);
    expect(ids(outcome.change.handRaisedUserIds)).toEqual(on ? [userId] : []);
    expect(outcome.change.participants).toEqual([{ userId, username: 'X', handRaised: on }, { userId: 'z', username: 'Z' }]);
  });
});
