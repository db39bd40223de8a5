// What a page notifies: a stand-in for the page's Notification, put in before the client's scripts,
// that keeps every notification shown and the tag of every one closed, and the two readers of them.

import type { Page } from '@playwright/test';

export interface ShownNotification {
  title: string;
  tag: string;
}

/** An init script (`page.addInitScript(recordNotifications)`): it runs in the page, so it uses nothing from here. */
export function recordNotifications(): void {
  const shown: ShownNotification[] = [];
  const closed: string[] = [];
  Object.assign(window, { __shown: shown, __closed: closed });
  const Native = window.Notification;
  class Recorded extends Native {
    constructor(title: string, options?: NotificationOptions) {
      super(title, options);
      shown.push({ title, tag: options?.tag ?? '' });
    }
    override close() {
      closed.push(this.tag);
      super.close();
    }
  }
  Object.defineProperty(Recorded, 'permission', { get: () => Native.permission });
  window.Notification = Recorded as unknown as typeof Notification;
}

/** Every notification the page has shown, oldest first. */
export const shownNotifications = (page: Page) => page.evaluate(() => (window as unknown as { __shown: ShownNotification[] }).__shown);

/** The tags of the notifications the page has closed, in order. */
export const closedNotifications = (page: Page) => page.evaluate(() => (window as unknown as { __closed: string[] }).__closed);
