import { describe, expect, it } from 'vitest';
import { decideNotification, notificationKey, pruneRecent, pushHandled, pushTypeOf, RECENT_MS, type Attention, type DecisionInput, type NotificationKind, type NotificationSettings } from './decision';

const ON: NotificationSettings = { pushNotifications: true, pushNotifyDMs: true, pushNotifyMentions: true, pushNotifyCalls: true, pushNotifyChannels: true, messageSounds: true };
const AWAY: Attention = { active: false, visible: false, visibleChannelId: null, visibleDmUserId: null };
const NOW = 1_000_000;

const DATA: Record<NotificationKind, Record<string, unknown>> = {
  channel: { serverId: 's1', channelId: 'c1', messageId: 'm1', fromUserId: 'bob' },
  mention: { serverId: 's1', channelId: 'c1', messageId: 'm2' },
  dm: { fromUserId: 'bob', messageId: 'd1' },
  call: { channelId: 'dm:ann|bob', callerId: 'bob' },
  friend_request: { fromUserId: 'bob' },
};
const KEY: Record<NotificationKind, string> = {
  channel: 'channel_message:message:m1', mention: 'mention:message:m2', dm: 'dm_message:message:d1',
  call: 'dm_call_incoming:channel:dm:ann|bob', friend_request: 'friend_request:user:bob',
};
const noMutes = { channelIds: new Set<string>(), dmUserIds: new Set<string>(), serverIds: new Set<string>() };

interface Row {
  kind: NotificationKind;
  settings?: Partial<NotificationSettings>;
  mute?: 'channel' | 'server' | 'dm';
  attention?: Partial<Attention>;
  /** How long ago the same key was shown. */
  shownAgoMs?: number;
  shouldInterrupt?: boolean;
}

function decide(row: Row) {
  const mutes = {
    channelIds: new Set(row.mute === 'channel' ? ['c1'] : []),
    serverIds: new Set(row.mute === 'server' ? ['s1'] : []),
    dmUserIds: new Set(row.mute === 'dm' ? ['bob'] : []),
  };
  const input: DecisionInput = {
    request: { kind: row.kind, data: DATA[row.kind], shouldInterrupt: row.shouldInterrupt ?? true },
    settings: { ...ON, ...row.settings },
    mutes,
    attention: { ...AWAY, ...row.attention },
    recent: new Map(row.shownAgoMs === undefined ? [] : [[KEY[row.kind], NOW - row.shownAgoMs]]),
    now: NOW,
  };
  const d = decideNotification(input);
  return [d.show, d.silence ?? null, d.cue, d.requireInteraction];
}

const looking = (at: Partial<Attention>): Partial<Attention> => ({ active: true, visible: true, ...at });

describe('the notification decision', () => {
  it.each<[string, Row, [boolean, string | null, boolean, boolean]]>([
    // Each kind away from the app with every switch on.
    ['a channel message', { kind: 'channel' }, [true, null, false, false]],
    ['a mention sounds the cue', { kind: 'mention' }, [true, null, true, false]],
    ['a direct message sounds the cue', { kind: 'dm' }, [true, null, true, false]],
    ['a call asks for interaction and re-alerts', { kind: 'call' }, [true, null, false, true]],
    ['a friend request, which does not interrupt', { kind: 'friend_request', shouldInterrupt: false }, [false, 'not-interrupting', false, false]],
    ['a reaction, which does not interrupt', { kind: 'dm', shouldInterrupt: false }, [false, 'not-interrupting', false, false]],
    // Settings.
    ['master switch off: a direct message still sounds', { kind: 'dm', settings: { pushNotifications: false } }, [false, 'switched-off', true, false]],
    ['master switch off: a call', { kind: 'call', settings: { pushNotifications: false } }, [false, 'switched-off', false, true]],
    ['direct messages off', { kind: 'dm', settings: { pushNotifyDMs: false } }, [false, 'switched-off', true, false]],
    ['mentions off', { kind: 'mention', settings: { pushNotifyMentions: false } }, [false, 'switched-off', true, false]],
    ['calls off', { kind: 'call', settings: { pushNotifyCalls: false } }, [false, 'switched-off', false, true]],
    ['channels off (the default)', { kind: 'channel', settings: { pushNotifyChannels: false } }, [false, 'switched-off', false, false]],
    ['another kind\'s switch leaves a mention alone', { kind: 'mention', settings: { pushNotifyDMs: false, pushNotifyChannels: false } }, [true, null, true, false]],
    ['message sounds off: a mention shows without the cue', { kind: 'mention', settings: { messageSounds: false } }, [true, null, false, false]],
    // Mutes.
    ['a muted channel', { kind: 'channel', mute: 'channel' }, [false, 'muted', false, false]],
    ['a mention in a muted channel: no cue either', { kind: 'mention', mute: 'channel' }, [false, 'muted', false, false]],
    ['a mention in a channel of a muted server', { kind: 'mention', mute: 'server' }, [false, 'muted', false, false]],
    ['a direct message from a muted member', { kind: 'dm', mute: 'dm' }, [false, 'muted', false, false]],
    ['a call from a muted member', { kind: 'call', mute: 'dm' }, [false, 'muted', false, true]],
    ['a muted member does not mute a channel', { kind: 'channel', mute: 'dm' }, [true, null, false, false]],
    ['a muted channel does not mute a direct message', { kind: 'dm', mute: 'channel' }, [true, null, true, false]],
    // Focus and visibility.
    ['the channel open, visible and focused', { kind: 'channel', attention: looking({ visibleChannelId: 'c1' }) }, [false, 'seen', false, false]],
    ['a mention in the open channel', { kind: 'mention', attention: looking({ visibleChannelId: 'c1' }) }, [false, 'seen', false, false]],
    ['the conversation open', { kind: 'dm', attention: looking({ visibleDmUserId: 'bob' }) }, [false, 'seen', false, false]],
    ['the caller\'s conversation open', { kind: 'call', attention: looking({ visibleDmUserId: 'bob' }) }, [false, 'seen', false, true]],
    ['the channel open but the window unfocused', { kind: 'channel', attention: { active: false, visible: true, visibleChannelId: 'c1' } }, [true, null, false, false]],
    ['the channel open but the window hidden', { kind: 'mention', attention: { active: true, visible: false, visibleChannelId: 'c1' } }, [true, null, true, false]],
    ['another channel open', { kind: 'channel', attention: looking({ visibleChannelId: 'c2' }) }, [true, null, false, false]],
    ['another conversation open', { kind: 'dm', attention: looking({ visibleDmUserId: 'cat' }) }, [true, null, true, false]],
    // Recently shown.
    ['the same message shown 10 s ago', { kind: 'dm', shownAgoMs: 10_000 }, [false, 'repeat', false, false]],
    ['the same mention shown a moment ago', { kind: 'mention', shownAgoMs: 1 }, [false, 'repeat', false, false]],
    ['the same call ringing again after 15 s', { kind: 'call', shownAgoMs: RECENT_MS }, [true, null, false, true]],
    ['a repeat while switched off stays silent', { kind: 'dm', shownAgoMs: 100, settings: { pushNotifications: false } }, [false, 'repeat', false, false]],
  ])('%s', (_name, row, expected) => {
    expect(decide(row)).toEqual(expected);
  });

  it('records the key of the push type and the request\'s data', () => {
    for (const kind of Object.keys(DATA) as NotificationKind[]) {
      const d = decideNotification({ request: { kind, data: DATA[kind], shouldInterrupt: true }, settings: ON, mutes: noMutes, attention: AWAY, recent: new Map(), now: NOW });
      expect(d.key).toBe(KEY[kind]);
    }
    expect(pushTypeOf('dm', { emoji: '🔥' })).toBe('dm_reaction');
    expect(notificationKey('mention', {})).toBeNull();
  });

  it('forgets what was shown 15 s ago or longer', () => {
    const kept = pruneRecent(new Map([['a', NOW - 14_999], ['b', NOW - 15_000]]), NOW);
    expect([...kept.keys()]).toEqual(['a']);
  });
});

describe('whether a push was handled in the page', () => {
  const base = { recent: new Map<string, number>(), now: NOW, active: true, connected: true, visibleChannelId: 'c1', visibleDmUserId: 'bob' };
  it.each<[string, { type: string; data: Record<string, unknown> }, Partial<typeof base>, boolean]>([
    ['shown in the page 10 s earlier', { type: 'dm_message', data: { messageId: 'd9', fromUserId: 'cat' } }, { recent: new Map([['dm_message:message:d9', NOW - 10_000]]), active: false }, true],
    ['shown 15 s earlier', { type: 'dm_message', data: { messageId: 'd9', fromUserId: 'cat' } }, { recent: new Map([['dm_message:message:d9', NOW - 15_000]]), active: false }, false],
    ['a message in the open conversation', { type: 'dm_message', data: { fromUserId: 'bob' } }, {}, true],
    ['a message in another conversation', { type: 'dm_reaction', data: { fromUserId: 'cat' } }, {}, false],
    ['a mention in the open channel', { type: 'mention', data: { channelId: 'c1' } }, {}, true],
    ['a channel message while the socket is down', { type: 'channel_message', data: { channelId: 'c1' } }, { connected: false }, false],
    ['a call while the app is in front', { type: 'dm_call_incoming', data: {} }, {}, true],
    ['a call while the app is behind', { type: 'dm_call_incoming', data: {} }, { active: false }, false],
    ['an unknown type', { type: 'other', data: {} }, {}, false],
  ])('%s', (_name, payload, state, handled) => {
    expect(pushHandled(payload, { ...base, ...state })).toBe(handled);
  });
});

describe('the notification decision over every combination', () => {
  // What each kind is about: the chat a mute or the member's eyes would cover.
  const ABOUT: Record<NotificationKind, { mutedBy: Array<'channel' | 'server' | 'dm'>; chat: Partial<Attention> | null; interrupts: boolean; cue: boolean; own: keyof NotificationSettings | null }> = {
    channel: { mutedBy: ['channel', 'server'], chat: { visibleChannelId: 'c1' }, interrupts: true, cue: false, own: 'pushNotifyChannels' },
    mention: { mutedBy: ['channel', 'server'], chat: { visibleChannelId: 'c1' }, interrupts: true, cue: true, own: 'pushNotifyMentions' },
    dm: { mutedBy: ['dm'], chat: { visibleDmUserId: 'bob' }, interrupts: true, cue: true, own: 'pushNotifyDMs' },
    call: { mutedBy: ['dm'], chat: { visibleDmUserId: 'bob' }, interrupts: true, cue: false, own: 'pushNotifyCalls' },
    friend_request: { mutedBy: [], chat: null, interrupts: false, cue: false, own: null },
  };
  const ATTENTION: Record<string, Partial<Attention>> = {
    away: {},
    'in front, elsewhere': { active: true, visible: true, visibleChannelId: 'c9', visibleDmUserId: null },
    'in front, on it': { active: true, visible: true },
    'behind, on it': { active: false, visible: true },
    'hidden, on it': { active: true, visible: false },
  };
  const cases: Array<[string, Row, boolean, boolean]> = [];
  for (const kind of Object.keys(ABOUT) as NotificationKind[]) {
    const about = ABOUT[kind];
    for (const master of [true, false]) for (const own of [true, false]) for (const sounds of [true, false]) {
      for (const mute of [undefined, 'channel', 'server', 'dm'] as const) for (const [where, attention] of Object.entries(ATTENTION)) {
        for (const shownAgoMs of [undefined, 1_000, RECENT_MS]) {
          const settings: Partial<NotificationSettings> = { pushNotifications: master, messageSounds: sounds, ...(about.own ? { [about.own]: own } : {}) };
          const onIt = where.endsWith('on it') && about.chat !== null;
          const row: Row = { kind, settings, mute, attention: onIt ? { ...attention, ...about.chat } : attention, shownAgoMs, shouldInterrupt: about.interrupts };
          const muted = mute !== undefined && about.mutedBy.includes(mute);
          const seen = where === 'in front, on it' && about.chat !== null;
          const repeat = shownAgoMs !== undefined && shownAgoMs < RECENT_MS;
          const heard = about.interrupts && !muted && !seen && !repeat;
          const show = heard && master && (about.own === null || own);
          const cue = heard && about.cue && sounds;
          cases.push([`${kind}, push ${master}/${own}, sounds ${sounds}, mute ${mute ?? 'none'}, ${where}, shown ${shownAgoMs ?? 'never'}`, row, show, cue]);
        }
      }
    }
  }
  it(`agrees with the rules in all ${cases.length} cases`, () => {
    const wrong = cases.filter(([, row, show, cue]) => {
      const [shown, , cued, interaction] = decide(row);
      return shown !== show || cued !== cue || interaction !== (row.kind === 'call');
    }).map(([name]) => name);
    expect(wrong).toEqual([]);
  });
});
