import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { notificationRoute, type RouteInputs } from './notificationRoute';

describe('notification routing', () => {
  it.each<[string, RouteInputs, string]>([
    ['desktop in front', { desktop: true, active: true, permission: 'default', serviceWorker: false }, 'banner'],
    ['desktop behind another application', { desktop: true, active: false, permission: 'denied', serviceWorker: true }, 'native'],
    ['browser, granted, service worker', { desktop: false, active: true, permission: 'granted', serviceWorker: true }, 'service-worker'],
    ['browser, granted, no service worker', { desktop: false, active: false, permission: 'granted', serviceWorker: false }, 'page'],
    ['browser, denied', { desktop: false, active: false, permission: 'denied', serviceWorker: true }, 'none'],
    ['browser, not asked yet', { desktop: false, active: false, permission: 'default', serviceWorker: false }, 'none'],
    ['browser without notifications', { desktop: false, active: true, permission: 'unsupported', serviceWorker: false }, 'none'],
  ])('%s → %s', (_, inputs, route) => {
    expect(notificationRoute(inputs)).toBe(route);
  });
});

// The dispatch itself, with the shell, the Notification interface and the service worker faked.

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

interface Shell {
  calls: Array<[string, Record<string, unknown> | undefined]>;
  channels: Map<number, (message: unknown) => void>;
}

function installShell(answers: Record<string, unknown>): Shell {
  const shell: Shell = { calls: [], channels: new Map() };
  let nextChannel = 1;
  const invoke: Invoke = async (cmd, args) => {
    shell.calls.push([cmd, args]);
    if (cmd === 'plugin:event|listen') return 7;
    if (cmd in answers) {
      const answer = answers[cmd];
      if (answer instanceof Error) throw answer;
      return answer;
    }
    return null;
  };
  window.__QUORVALE_IPC__ = {
    label: 'main',
    invoke,
    channel: (onMessage) => {
      const id = nextChannel++;
      shell.channels.set(id, onMessage);
      return { id, close: () => shell.channels.delete(id) };
    },
  };
  return shell;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** The tracker has read the native window state (its module loads on demand). */
async function nativeStateRead(shell: Shell) {
  for (let i = 0; i < 200 && !shell.calls.some(([cmd]) => cmd === 'plugin:window|is_minimized'); i++) {
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  await settle();
}

class FakeNotification extends EventTarget {
  static permission: NotificationPermission = 'granted';
  static shown: FakeNotification[] = [];
  closed = false;
  constructor(
    readonly title: string,
    readonly options: NotificationOptions,
  ) {
    super();
    FakeNotification.shown.push(this);
  }
  close() {
    this.closed = true;
    this.dispatchEvent(new Event('close'));
  }
}

async function load() {
  vi.resetModules();
  const notifications = await import('./notifications');
  const visibility = await import('./visibility');
  return { ...notifications, ...visibility };
}

beforeEach(() => {
  FakeNotification.shown = [];
  FakeNotification.permission = 'granted';
});

afterEach(() => {
  delete window.__QUORVALE_IPC__;
});

describe('showNotification', () => {
  it('desktop app in front: an in-app banner, nothing native', async () => {
    const shell = installShell({ 'plugin:window|is_focused': true, 'plugin:window|is_visible': true, 'plugin:window|is_minimized': false });
    const m = await load();
    m.isAppActive();
    await nativeStateRead(shell);
    const banners: unknown[] = [];
    const onBanner = (e: Event) => banners.push((e as CustomEvent).detail);
    window.addEventListener(m.APP_NOTIFICATION_EVENT, onBanner);
    expect(await m.showNotification('Anna', { body: 'hi', tag: 'dm:1', type: 'dm', url: '/dm/1', requireInteraction: true })).toBe('banner');
    window.removeEventListener(m.APP_NOTIFICATION_EVENT, onBanner);
    expect(banners).toEqual([
      { title: 'Anna', body: 'hi', tag: 'dm:1', url: '/dm/1', type: 'dm', data: undefined, requireInteraction: true },
    ]);
    expect(shell.calls.some(([cmd]) => cmd === 'plugin:notification|notify')).toBe(false);
  });

  it('desktop app behind another application: a native notification carrying the way back', async () => {
    const shell = installShell({
      'plugin:window|is_focused': false,
      'plugin:window|is_visible': true,
      'plugin:window|is_minimized': false,
      'plugin:notification|is_permission_granted': true,
      'plugin:notification|notify': 3,
    });
    const m = await load();
    m.isAppActive();
    await nativeStateRead(shell);
    expect(await m.showNotification('Anna', { body: 'hi', tag: 'dm:1', data: { messageId: 'm1' } })).toBe('native');
    const notify = shell.calls.filter(([cmd]) => cmd === 'plugin:notification|notify');
    expect(notify).toEqual([
      [
        'plugin:notification|notify',
        {
          options: {
            title: 'Anna',
            body: 'hi',
            group: 'dm:1',
            autoCancel: true,
            extra: { url: '/', type: 'notification', tag: 'dm:1', data: { messageId: 'm1' } },
          },
        },
      ],
    ]);

    // The user clicks it: the page learns where to go and the main window comes to the front.
    const opened: unknown[] = [];
    window.addEventListener(m.NOTIFICATION_OPEN_EVENT, (e) => opened.push((e as CustomEvent).detail));
    const listenCall = shell.calls.find(([cmd, args]) => cmd === 'plugin:event|listen' && args?.event === 'notification://action');
    const channel = shell.channels.get((listenCall?.[1]?.handler as { id: number }).id);
    channel?.({ event: 'notification://action', id: 7, payload: { actionId: 'default', notification: notify[0]?.[1]?.options } });
    await settle();
    const open = { url: '/', notificationType: 'notification', tag: 'dm:1', data: { messageId: 'm1' } };
    expect(opened).toEqual([open]);
    expect(m.takePendingNotificationOpen()).toEqual(open);
    expect(m.takePendingNotificationOpen()).toBeNull();
    const raised = shell.calls.map(([cmd]) => cmd).filter((cmd) => /unminimize|\|show|set_focus/u.test(cmd));
    expect(raised).toEqual(['plugin:window|unminimize', 'plugin:window|show', 'plugin:window|set_focus']);
  });

  it('desktop app without notification permission shows nothing', async () => {
    const shell = installShell({
      'plugin:window|is_focused': false,
      'plugin:notification|is_permission_granted': false,
      'plugin:notification|request_permission': 'denied',
    });
    const m = await load();
    m.isAppActive();
    await nativeStateRead(shell);
    expect(await m.showNotification('Anna', 'hi')).toBe('none');
    expect(shell.calls.map(([cmd]) => cmd)).toContain('plugin:notification|request_permission');
    expect(shell.calls.some(([cmd]) => cmd === 'plugin:notification|notify')).toBe(false);
  });

  it.each<[string, unknown]>([
    ['the notification server refuses it', new Error('notification not shown: no server')],
    ['the shell answers no notification id', null],
  ])('desktop app behind, %s: answers that nothing was shown', async (_name, answer) => {
    const shell = installShell({
      'plugin:window|is_focused': false,
      'plugin:notification|is_permission_granted': true,
      'plugin:notification|notify': answer,
    });
    const m = await load();
    m.isAppActive();
    await nativeStateRead(shell);
    expect(await m.showNotification('Anna', 'hi')).toBe('none');
    expect(shell.calls.some(([cmd]) => cmd === 'plugin:notification|notify')).toBe(true);
  });

  it('browser with a service worker: shown through the worker with the way back in its data', async () => {
    const showNotification = vi.fn(async () => undefined);
    vi.stubGlobal('Notification', FakeNotification);
    vi.stubGlobal('navigator', { serviceWorker: { getRegistration: async () => ({ showNotification }) } });
    const m = await load();
    await m.showNotification('Call', { body: 'ringing', tag: 'call:1', type: 'call', renotify: true, data: { id: 1 } });
    expect(showNotification).toHaveBeenCalledWith('Call', {
      body: 'ringing',
      tag: 'call:1',
      renotify: true,
      requireInteraction: undefined,
      data: { id: 1, type: 'call', url: '/', tag: 'call:1' },
    });
    expect(FakeNotification.shown).toHaveLength(0);
  });

  it('browser without a service worker: a page notification, closed by tag together with its siblings', async () => {
    vi.stubGlobal('Notification', FakeNotification);
    vi.stubGlobal('navigator', { serviceWorker: { getRegistration: async () => undefined } });
    const m = await load();
    await m.showNotification('One', { tag: 'dm:1' });
    await m.showNotification('Two', { tag: 'dm:1' });
    await m.showNotification('Other', { tag: 'dm:2' });
    const closes: unknown[] = [];
    window.addEventListener(m.APP_NOTIFICATION_CLOSE_EVENT, (e) => closes.push((e as CustomEvent).detail));
    m.closeNotificationsByTag('dm:1');
    expect(FakeNotification.shown.map((n) => [n.title, n.closed])).toEqual([
      ['One', true],
      ['Two', true],
      ['Other', false],
    ]);
    expect(closes).toEqual([{ tag: 'dm:1' }]);
  });

  it('a read chat closes the service worker\'s notifications of its tag too', async () => {
    const shown = [{ close: vi.fn() }, { close: vi.fn() }];
    const getNotifications = vi.fn(async () => shown);
    vi.stubGlobal('navigator', { serviceWorker: { getRegistration: async () => ({ getNotifications }) } });
    const m = await load();
    const closes: unknown[] = [];
    window.addEventListener(m.APP_NOTIFICATION_CLOSE_EVENT, (e) => closes.push((e as CustomEvent).detail));
    m.closeNotifications('mention:c1');
    await vi.waitFor(() => expect(shown.every((n) => n.close.mock.calls.length === 1)).toBe(true));
    expect(getNotifications).toHaveBeenCalledWith({ tag: 'mention:c1' });
    expect(closes).toEqual([{ tag: 'mention:c1' }]);
  });

  it('clicking a page notification opens it and closes the others of its tag', async () => {
    vi.stubGlobal('Notification', FakeNotification);
    vi.stubGlobal('navigator', { serviceWorker: undefined });
    const m = await load();
    await m.showNotification('One', { tag: 't', url: '/s/club', type: 'mention' });
    await m.showNotification('Two', { tag: 't' });
    FakeNotification.shown[0]?.dispatchEvent(new Event('click'));
    expect(FakeNotification.shown.every((n) => n.closed)).toBe(true);
    expect(m.takePendingNotificationOpen()).toEqual({ url: '/s/club', notificationType: 'mention', tag: 't' });
  });

  it.each<[NotificationPermission]>([['denied'], ['default']])('browser with permission %s does nothing', async (permission) => {
    FakeNotification.permission = permission;
    const getRegistration = vi.fn(async () => ({ showNotification: vi.fn() }));
    vi.stubGlobal('Notification', FakeNotification);
    vi.stubGlobal('navigator', { serviceWorker: { getRegistration } });
    const m = await load();
    const banners = vi.fn();
    window.addEventListener(m.APP_NOTIFICATION_EVENT, banners);
    await m.showNotification('Anna', 'hi');
    window.removeEventListener(m.APP_NOTIFICATION_EVENT, banners);
    expect(FakeNotification.shown).toHaveLength(0);
    expect(getRegistration).not.toHaveBeenCalled();
    expect(banners).not.toHaveBeenCalled();
  });
});

describe('title status', () => {
  it('notifies only on a real change', async () => {
    vi.resetModules();
    const m = await import('./focusStatus');
    const seen = vi.fn();
    const stop = m.subscribeFocusStatus(seen);
    expect(m.getFocusStatus()).toEqual({ kind: 'idle', label: '' });
    m.setFocusStatus({ kind: 'voice', label: 'Lounge', context: 'Club' });
    m.setFocusStatus({ kind: 'voice', label: 'Lounge', context: 'Club' });
    m.setFocusStatus({ kind: 'voice', label: 'Lounge' });
    stop();
    m.setFocusStatus({ kind: 'idle', label: '' });
    expect(seen.mock.calls.map(([s]) => s)).toEqual([
      { kind: 'voice', label: 'Lounge', context: 'Club' },
      { kind: 'voice', label: 'Lounge' },
    ]);
  });
});
