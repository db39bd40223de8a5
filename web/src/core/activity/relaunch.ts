import { isDesktopMode } from '../http/origin';
import { invoke } from '../shell';

/** Starts the app afresh: the desktop shell restarts the process; a browser (or a failed restart) reloads. */
export async function relaunchApp(): Promise<void> {
  if (isDesktopMode()) {
    try {
      await invoke('plugin:process|restart');
      return;
    } catch {
      // fall through to a reload
    }
  }
  location.reload();
}
