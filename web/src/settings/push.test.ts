import { describe, expect, it, vi } from 'vitest';

// The desktop application: its engine has no web push, and the switch is the shell's own notifications.
vi.mock('../core/http/origin', () => ({ isDesktopMode: () => true, apiBase: () => 'http://service.test/api', serviceOrigin: () => 'http://service.test' }));

const { disablePush, enablePush, pushStatus, syncPush } = await import('./push');

describe('push in the desktop application', () => {
  it('counts as granted and turns on and off without asking the browser or the service', async () => {
    const fetch = vi.spyOn(globalThis, 'fetch');
    expect(await pushStatus()).toBe('granted');
    expect(await enablePush({ dm: true, mentions: true, calls: true, channels: false })).toBe('granted');
    await disablePush();
    await syncPush({ dm: false, mentions: true, calls: true, channels: false });
    expect(fetch).not.toHaveBeenCalled();
  });
});
