import { describe, expect, it, vi } from 'vitest';
import { DEFAULT_VOICE_SETTINGS } from '../calls/audio/settings';
import type { NotificationShown } from '../core/activity';
import type { NotificationRequest } from '../core/events/types';
import { NO_MUTES } from './mutes';
import { createNotifier } from './notifier';

const mention: NotificationRequest = {
  kind: 'mention', title: 'Bob mentioned you', body: '@ann hi', url: '/?channel=c1&message=m1', tag: 'mention:c1',
  data: { serverId: 's1', channelId: 'c1', messageId: 'm1' }, shouldInterrupt: true,
};

function setup(shown: NotificationShown[] = ['native'], settings = {}) {
  let clock = 1_000;
  const toasts: string[] = [];
  const show = vi.fn(async () => shown.shift() ?? 'native');
  const playCue = vi.fn();
  const notifier = createNotifier({
    settings: () => ({ ...DEFAULT_VOICE_SETTINGS, ...settings }),
    mutes: () => NO_MUTES,
    attention: () => ({ active: false, visible: false, visibleChannelId: null, visibleDmUserId: null }),
    show, playCue, toast: (text) => toasts.push(text), now: () => clock,
  });
  return { notifier, show, playCue, toasts, tick: (ms: number) => (clock += ms) };
}

describe('notify', () => {
  it('shows a mention with its cue, and keeps quiet about the same one a moment later', async () => {
    const { notifier, show, playCue, toasts } = setup();
    expect(await notifier.notify(mention, mention.title)).toBe('shown');
    expect(show).toHaveBeenCalledWith('Bob mentioned you', expect.objectContaining({ tag: 'mention:c1', url: mention.url, type: 'mention', requireInteraction: false, renotify: false }));
    expect(playCue).toHaveBeenCalledOnce();
    expect(await notifier.notify(mention, mention.title)).toBe('suppressed');
    expect(show).toHaveBeenCalledOnce();
    expect(toasts).toEqual([]);
    expect(notifier.pushHandled({ type: 'mention', data: { messageId: 'm1' } }, { connected: true })).toBe(true);
  });

  it('a mention that reached nobody falls back to its toast and is not taken as handled', async () => {
    const { notifier, toasts } = setup(['none']);
    expect(await notifier.notify(mention, mention.title)).toBe('toast');
    expect(toasts).toEqual(['Bob mentioned you']);
    expect(notifier.pushHandled({ type: 'mention', data: { messageId: 'm1' } }, { connected: true })).toBe(false);
  });

  it('with notifications switched off a mention is a toast, a direct message only its cue', async () => {
    const { notifier, show, playCue, toasts } = setup([], { pushNotifications: false });
    expect(await notifier.notify(mention, mention.title)).toBe('toast');
    const dm: NotificationRequest = { ...mention, kind: 'dm', tag: 'dm:bob', data: { fromUserId: 'bob', messageId: 'd1' } };
    expect(await notifier.notify(dm)).toBe('suppressed');
    expect(show).not.toHaveBeenCalled();
    expect(playCue).toHaveBeenCalledTimes(2);
    expect(toasts).toEqual(['Bob mentioned you']);
  });

  it('a call asks for interaction and re-alerts, and rings again once 15 s have passed', async () => {
    const { notifier, show, tick } = setup();
    const call: NotificationRequest = { ...mention, kind: 'call', tag: 'call:x', data: { channelId: 'x', callerId: 'bob' } };
    await notifier.notify(call);
    tick(15_000);
    expect(await notifier.notify(call)).toBe('shown');
    expect(show).toHaveBeenLastCalledWith(mention.title, expect.objectContaining({ requireInteraction: true, renotify: true }));
  });
});
