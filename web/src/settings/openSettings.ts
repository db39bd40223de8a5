// "Open the settings on a tab", for any part of the client that offers it (the profile card's own
// entry, the sticker picker): the shell listens and opens the dialog there.

import type { SettingsTab } from './rules';

export const OPEN_SETTINGS_EVENT = 'quorvale:open-settings';

export function openSettings(tab: SettingsTab = 'voice'): void {
  window.dispatchEvent(new CustomEvent<SettingsTab>(OPEN_SETTINGS_EVENT, { detail: tab }));
}
