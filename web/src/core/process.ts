// The shell's process service. Loaded on first use.

import { invoke } from './shell';

/** Ends this process and starts the application again; the page goes with the process. */
export async function restartApp(): Promise<void> {
  await invoke<null>('plugin:process|restart');
}
